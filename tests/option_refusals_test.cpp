// The lines that refuse the options' values, whole, as the user reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line_cases.h"

namespace vidrelle {
namespace {

// Each way a value is refused, once: a number out of its range, a word not
// among the choices, an empty name, and the options' own checks.
TEST(OptionRefusalsTest, WholeLines) {
  // Each row holds the arguments and the whole text expected for them. Many texts quote the value
  // given; the --auth one names only the option, so a change that put s3cret into it would fail
  // here. Numbers with a limit sit just past it: 3/3 is refused because K runs from 0 to N-1,
  // which makes 2 the highest K for N = 3.
  const testing::Refused cases[] = {
      {{"--width", "19"},
       "宽度 “19” 不可用：请用预设宽度 1400、1024、800、640、1600、2048、2560，或 20 到 2000 "
       "之间的宽度（像素）"},
      {{"--width", "1024,"}, "宽度 “1024,” 不可用：请给出宽度，多个宽度用逗号分隔"},
      {{"--height", "19"}, "视图高度 “19” 不可用：请给出 20 到 16384 之间的像素数"},
      {{"--output", "a.jpg", "--quality", "0"}, "质量 “0” 不可用：请给出 1 到 100 之间的整数"},
      {{"--jobs", "17"}, "并行数 “17” 不可用：请给出 1 到 16 之间的整数"},
      {{"--retries", "11"}, "重试次数 “11” 不可用：请给出 0 到 10 之间的整数"},
      {{"--scale", "4"}, "倍数 “4” 不可用：请用 1、2 或 3"},
      {{"--output", "-", "--type", "gif"}, "图片类型 “gif” 不可用：请用 png、jpeg、bmp 或 webp"},
      {{"--color-scheme", "blue"}, "配色方案 “blue” 不可用：请用 light 或 dark"},
      {{"--wait-until", "idle"}, "等待条件 “idle” 不可用：请用 load 或 network-idle"},
      {{"--wait", "0"}, "等待时间 “0” 不可用：请给出大于 0、至多 3600 的秒数"},
      {{"--delay", "-1"}, "延迟 “-1” 不可用：请给出 0 到 3600 之间的秒数"},
      {{"--shard", "3/3"},
       "分片 “3/3” 不可用：请写成 K/N，N 为分片数（至少 1），K 为本分片的编号（0 到 N-1）"},
      {{"--auth", "s3cret"},
       "--auth 的值不可用：请写成“用户名:密码”，用户名不能为空，两者都不能含控制字符"},
      {{"--clip", "0,0,10"},
       "区域 “0,0,10” 不可用：请写成 X,Y,宽,高（网页像素，整数，宽和高大于 0），如 0,0,800,600"},
      {{"--user-agent", "A\rB"}, "用户代理 “A\rB” 不可用：不能含换行或其他控制字符"},
      {{"--user-agent", "M\xc3\xbcller/1.0"},
       "用户代理 “M\xc3\xbcller/1.0” 不可用：只能用 ASCII 字符，浏览器不能原样发送其他字符"},
      {{"--header", "NoColon"},
       "请求头 “NoColon” 不可用：请写成“名称: 值”，名称只用字母、数字和 "
       "!#$%&'*+-.^_`|~，值不能含换行或其他控制字符"},
      {{"--header", "X-U: M\xc3\xbcller"},
       "请求头 “X-U: M\xc3\xbcller” 不可用：值只能用 ASCII "
       "字符，浏览器不能原样发送其他字符；请先按网站的要求编码（如百分号编码）"},
      {{"--header", "Cookie: a=1"},
       "请求头 “Cookie: a=1” 不可用：浏览器自己发送 Cookie，请用 --cookies 文件给出"},
      {{"--header", "If-None-Match: x"},
       "请求头 “If-None-Match: x” 不可用：浏览器自己设定这个请求头，会换掉给出的值"},
      {{"--user-agent="}, "--user-agent 的值是空的"},
      {{"--hide", " "}, "--hide 的 CSS 选择器是空的"},
      {{"--wait-for="}, "--wait-for 的 CSS 选择器是空的"},
      {{"--selector="}, "--selector 的选择器是空的"},
      {{"--output="}, "--output 的文件名是空的"},
      {{"--input="}, "--input 的文件名是空的"},
      {{"--style="}, "--style 的文件名是空的"},
      {{"--script="}, "--script 的文件名是空的"},
      {{"--cookies="}, "--cookies 的文件名是空的"},
      {{"--frobnicate"}, "未知选项：--frobnicate"},
      {{"--retries"}, "选项 --retries 缺少值"},
      {{"--json=1"}, "选项 --json 不带值"},
  };
  for (const auto& c : cases) {
    // A row with an --output of its own, such as a.jpg for --quality, gives the option twice. No
    // row names a page, and the refusal of the value is expected all the same.
    std::vector<std::string> args = {"--output", "a.png"};
    // The row's arguments have to come last: the bare --retries would otherwise have a word after
    // it to take as its value.
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The rows share one check, so the trace tells which arguments failed.
    SCOPED_TRACE(::testing::PrintToString(args));
    // Compares the whole string, so a limit or a comma changed in a message has to be changed in
    // the table too.
    EXPECT_EQ(testing::RefusalOf(args), c.says);
  }
}

}  // namespace
}  // namespace vidrelle
