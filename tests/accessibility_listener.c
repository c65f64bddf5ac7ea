/* An accessibility client such as a screen reader: registers for every object,
   window and focus event and asks each event's source for its name. Prints
   "ready" once registered. */
#include <atspi/atspi.h>
#include <stdio.h>

static void OnEvent(AtspiEvent* event, void* data) {
  (void)data;
  if (event->source) g_free(atspi_accessible_get_name(event->source, NULL));
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

int main(void) {
  if (atspi_init() < 0) return 2;
  AtspiEventListener* listener = atspi_event_listener_new(OnEvent, NULL, NULL);
  const char* kinds[] = {"object:", "window:", "focus:"};
  for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i) {
    if (!atspi_event_listener_register(listener, kinds[i], NULL)) return 3;
  }
  printf("ready\n");
  fflush(stdout);
  atspi_event_main();
  return 0;
}
