// The JSON lines a run writes for scripts, and the picture sizes they tell.
#include "app/run_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "temp_folder.h"

namespace vidrelle {
namespace {

// Holds the JSON output to its exact text, so escaping, field order and number format all count.
// JsonString is tried alone on awkward strings, then JsonLine on one record of a written picture
// and one of a failure.
TEST(RunReportTest, JsonStrings) {
  const struct {
    std::string text, json;
  } cases[] = {
      {"", R"("")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\a\b)", R"("C:\\a\\b")"},
      {"a\nb\tc\rd\x01\x1f\x7f", R"("a\u000ab\u0009c\u000dd\u0001\u001f\u007f")"},
      {std::string("nul\0here", 8), R"("nul\u0000here")"},
      {"例子/页面?名=值 ü €", R"("例子/页面?名=值 ü €")"},
      {"😀", R"("😀")"},
      {"/</script>", R"("/</script>")"},
      // Bytes that are not UTF-8: a lone continuation, a cut sequence, an
      // overlong slash, a surrogate.
      {"a\x80z", "\"a\xEF\xBF\xBDz\""},
      {"\xE4\xBD", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  // Malformed UTF-8 becomes one U+FFFD for each bad byte, not one for each sequence: the three
  // bytes ED A0 80 give three.
  for (const auto& c : cases) {
    EXPECT_EQ(JsonString(c.text), c.json) << ::testing::PrintToString(c.text);
  }
}

TEST(RunReportTest, JsonLinesHaveEveryFieldNullWhenUnknown) {
  PictureRecord written;
  written.address = "http://127.0.0.1:8080/a \"b\"";
  written.width = 1024;
  written.scale = 2;
  written.file = "out/1.png";
  written.picture_width = 2024;
  written.picture_height = 4800;
  // Larger than 32 bits can hold, so a narrower byte count on the way to the text would show.
  written.bytes = 123456789012LL;
  // Seconds are rounded to three decimals, here 1.235; the unset value below still prints as
  // 0.000.
  written.seconds = 1.23456;
  written.http_status = 404;
  written.attempts = 3;
  EXPECT_EQ(JsonLine(written),
            R"({"address":"http://127.0.0.1:8080/a \"b\"","width":1024,"scale":2,)"
            R"("file":"out/1.png","picture_width":2024,"picture_height":4800,)"
            R"("bytes":123456789012,"seconds":1.235,"http_status":404,"attempts":3,"error":null})");

  // Scale and attempts are left unset here and come out as 1, whereas the unset picture sizes,
  // byte count and HTTP status come out as null.
  PictureRecord failed;
  failed.address = "file:///no";
  failed.width = 640;
  failed.file = "x.jpg";
  failed.error = "无法载入 file:///no：文件不存在";
  EXPECT_EQ(JsonLine(failed),
            R"({"address":"file:///no","width":640,"scale":1,"file":"x.jpg",)"
            R"("picture_width":null,"picture_height":null,"bytes":null,"seconds":0.000,)"
            R"("http_status":null,"attempts":1,"error":"无法载入 file:///no：文件不存在"})");
}

}  // namespace
}  // namespace vidrelle
