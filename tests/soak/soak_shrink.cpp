// Shrinking a failing run: whole boots first, then runs of lines of each
// boot, halving the run's length while the failure stays the same, then a
// power cut that is not needed.
#include "soak.h"

namespace {

// Cuts a failing run down greedily: Shrink makes a smaller copy, Fails runs it, and the copy
// replaces the run only if the failure is the same. All passes draw on one budget of tries. The
// machine and the failure are held by reference and must outlive the object.
class Shrinker {
 public:
  Shrinker(const SoakMachine &machine, const SoakResult &failure, unsigned tries)
      : machine_(machine), failure_(failure), tries_(tries) {}

  SoakRun Shrink(SoakRun run) {
    // A cut run is no longer what its seed generates.
    run.seed = 0;
    // Going backwards, a removal does not shift the boots still to be tried.
    for (size_t i = run.boots.size(); i-- > 0 && run.boots.size() > 1;) {
      SoakRun fewer = run;
      fewer.boots.erase(fewer.boots.begin() + static_cast<long>(i));
      if (Fails(fewer)) run = fewer;
    }
    for (size_t b = 0; b < run.boots.size(); b++) {
      // Eight lines are tried in chunks of 4, 2 and 1.
      for (size_t chunk = run.boots[b].lines.size() > 1 ? run.boots[b].lines.size() / 2 : 1;; chunk /= 2) {
        for (size_t at = 0; at < run.boots[b].lines.size();) {
          SoakRun shorter = run;
          std::vector<std::string> &lines = shorter.boots[b].lines;
          size_t end = at + chunk < lines.size() ? at + chunk : lines.size();
          lines.erase(lines.begin() + static_cast<long>(at), lines.begin() + static_cast<long>(end));
          if (Fails(shorter)) {
            // at stays, as the following lines have moved into its place.
            run = shorter;
          } else {
            at += chunk;
          }
        }
        if (chunk == 1) break;
      }
      if (run.boots[b].powerCutAfterWrite != 0) {
        SoakRun uncut = run;
        uncut.boots[b].powerCutAfterWrite = 0;
        if (Fails(uncut)) run = uncut;
      }
    }
    return run;
  }

 private:
  bool Fails(const SoakRun &run) {
    // With the budget spent, no further cut is accepted.
    if (tries_ == 0) return false;
    tries_--;
    SoakResult result = RunSoak(machine_, run);
    return result.outcome == failure_.outcome && result.signature == failure_.signature;
  }

  const SoakMachine &machine_;
  const SoakResult &failure_;
  unsigned tries_;
};

}  // namespace

SoakRun ShrinkSoakRun(const SoakMachine &machine, const SoakRun &run, const SoakResult &failure, unsigned tries) {
  return Shrinker(machine, failure, tries).Shrink(run);
}
