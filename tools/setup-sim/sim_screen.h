// A screen a person watches the simulated machine on (the terminal, a
// window): it shows the host console and passes the keys typed to it, with
// a status line that says what the machine is doing.
#pragma once

#include <string>

class SimScreen {
 public:
  virtual ~SimScreen() = default;
  // Shows the console when it changed and queues the keys typed within
  // `timeoutMs` of real time as host console keys. False once the person
  // asked to quit.
  virtual bool Poll(int timeoutMs) = 0;
  // What the machine is doing and which keys it takes (the terminal's
  // status line, the window's title).
  void SetStatus(const std::string &text) { status_ = text; }
  // Shown in place of the status until the person types a key.
  void SetNotice(const std::string &text) { notice_ = text; }

 protected:
  // The status line's text: the quit key first, so that no width cuts it
  // off, then the notice or the status.
  std::string Shown() const { return "Ctrl+Q quits | " + (notice_.empty() ? status_ : notice_); }
  // A key was typed: the notice has been seen.
  void KeyTyped() { notice_.clear(); }

 private:
  std::string status_, notice_;
};
