// Stand-in for the job's components while the engine's zipper and browser are not part of the
// build: every job ends in the failure message instead of pretending to write an archive.
#include <stdexcept>

#include "app/model/JobComponents.h"

namespace {

class TPendingComponents final : public TJobComponents {
 public:
  std::unique_ptr<TJobZipper> NewZipper() override {
    throw std::runtime_error("the archive engine is not part of this build");
  }
  std::unique_ptr<TJobBrowser> NewBrowser() override {
    throw std::runtime_error("the archive engine is not part of this build");
  }
};

}  // namespace

std::unique_ptr<TJobComponents> NewEngineComponents() {
  return std::make_unique<TPendingComponents>();
}
