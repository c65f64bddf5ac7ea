#include "browser/view_policies_gtk.h"

#include "browser/glib_owners.h"

namespace vidrelle::browser {
namespace {

constexpr char kDownloadReportKey[] = "vidrelle-download-report";

// Content the view cannot show, or that asks to be saved, would become a
// download: refuse it instead.
gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  bool refuse = !webkit_response_policy_decision_is_mime_type_supported(response_decision);
  if (!refuse) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    char* disposition = nullptr;
    if (headers && soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
      GCharPtr owner(disposition);
      refuse = disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
    }
  }
  if (!refuse) return FALSE;
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
  ReportRefusedDownload(view, request ? webkit_uri_request_get_uri(request) : nullptr);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A new window (target=_blank, window.open) opens in this view.
GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri && *uri) webkit_web_view_load_uri(view, uri);
  return nullptr;
}

// A page's alert, confirm or prompt would hold its script, and with it every reading
// and the next navigation, until someone answered: they are dismissed at once, as
// with Cancel (confirm gives false, prompt null). A page asking to be kept on leaving
// is left, so that another address can always be opened.
gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
  }
  return TRUE;
}

// A page's print request would open the print dialog, which holds the page's
// script and, inside a capture's wait, takes no input at all. The program does
// not print: the request is answered at once, with nothing printed.
gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

}  // namespace

void SetDownloadReport(WebKitWebView* view, const DownloadReport* report) {
  g_object_set_data(G_OBJECT(view), kDownloadReportKey, const_cast<DownloadReport*>(report));
}

void ReportRefusedDownload(WebKitWebView* view, const char* address) {
  if (!view || !address) return;
  auto* report =
      static_cast<DownloadReport*>(g_object_get_data(G_OBJECT(view), kDownloadReportKey));
  if (report && *report) (*report)(address);
}

std::vector<gulong> ConnectViewPolicies(WebKitWebView* view) {
  return {
      g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr),
      g_signal_connect(view, "create", G_CALLBACK(OnCreate), nullptr),
      g_signal_connect(view, "script-dialog", G_CALLBACK(OnScriptDialog), nullptr),
      g_signal_connect(view, "print", G_CALLBACK(OnPrint), nullptr),
  };
}

}  // namespace vidrelle::browser
