// The three questions of namefold's start: server address, user name, password.
#pragma once

#include <string>

#include "common/bytes.h"

// Asks the user one question and returns the answer as typed. Cancelling gives the
// empty answer.
class Prompter {
 public:
  virtual ~Prompter() = default;
  // text: the question, UTF-8. masked: what is typed is not shown.
  virtual Bytes Ask(const std::string& textUtf8, bool masked) = 0;
};

// The questions, UTF-8.
inline const std::string kServerQuestion = "请输入服务器地址";
inline const std::string kUserQuestion = "请输入用户名";
inline const std::string kPasswordQuestion = "请输入密码";

// Asks on the controlling terminal, never on standard output: the question in the
// locale's encoding followed by ": ", then one line is read; a masked answer is read
// with echo off (echo is always restored, also when a signal ends the program).
// The answer is the line without its LF; the end of input before a LF cancels.
// Without a controlling terminal, Ask throws EInOutError.
class TerminalPrompter : public Prompter {
 public:
  Bytes Ask(const std::string& textUtf8, bool masked) override;
};
