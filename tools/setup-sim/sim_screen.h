// A screen a person watches the simulated machine on (the terminal, a
// window): it shows the host console and passes the keys typed to it.
#pragma once

class SimScreen {
 public:
  virtual ~SimScreen() = default;
  // Shows the console when it changed and queues the keys typed within
  // `timeoutMs` of real time as host console keys. False once the person
  // asked to quit.
  virtual bool Poll(int timeoutMs) = 0;
};
