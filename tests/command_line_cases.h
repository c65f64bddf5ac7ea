// Tables of command lines: the request a line makes, or the line that refuses it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace vidrelle::testing {

// A command line, or the options of one, refused with a line that holds `says`.
struct Refused {
  std::vector<std::string> args;
  std::string says;
};

// The line that refuses `args` (it quotes what they give, line breaks too);
// "", after a test failure, when they are not refused.
inline std::string RefusalOf(const std::vector<std::string>& args) {
  const CommandLine parsed = ParseCommandLine(args);
  EXPECT_EQ(parsed.kind, CommandLine::Kind::Error) << "not refused";
  return parsed.kind == CommandLine::Kind::Error ? parsed.error : "";
}

// The line that refuses `args`, checked to hold `says`.
inline std::string RefusedSaying(const std::vector<std::string>& args, const std::string& says) {
  const std::string error = RefusalOf(args);
  EXPECT_NE(error.find(says), std::string::npos) << error;
  return error;
}

// The request of a capture that `args` ask for; nothing, after a test failure,
// when they ask for anything else or are refused.
inline std::optional<CaptureRequest> RequestOf(const std::vector<std::string>& args) {
  const CommandLine parsed = ParseCommandLine(args);
  EXPECT_EQ(parsed.kind, CommandLine::Kind::Capture) << parsed.error;
  if (parsed.kind != CommandLine::Kind::Capture) return std::nullopt;
  return parsed.request;
}

// For a table whose lines are either taken or refused, and give no line
// breaks: the request of `args` when `refused_saying` is empty; else nothing,
// once the line that refuses them is checked to be one line that holds it.
inline std::optional<CaptureRequest> TakenOrRefused(const std::vector<std::string>& args,
                                                    const std::string& refused_saying) {
  if (refused_saying.empty()) return RequestOf(args);
  const std::string error = RefusedSaying(args, refused_saying);
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  return std::nullopt;
}

}  // namespace vidrelle::testing
