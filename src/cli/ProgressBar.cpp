// Drawing the progress bar: only when the shown value or the item changes, so a long save
// writes a few hundred short lines at most.
#include "cli/ProgressBar.h"

#include "cli/CliText.h"

namespace {

constexpr int kBarWidth = 30;
constexpr size_t kNameWidth = 40;  // bytes of the item name shown after the bar

}  // namespace

TProgressBar::TProgressBar(std::FILE* out, int itemCount) : FOut(out), FProgress(itemCount) {}

TProgressBar::~TProgressBar() { Clear(); }

void TProgressBar::SaveProgress(uint8_t percent) { Draw(FProgress.Saved(percent)); }

void TProgressBar::ItemProgress(const std::u16string& storedName, uint8_t percent) {
  // An item reports many times: its shown name is made once.
  if (storedName != FStoredName) {
    std::string name = Printable(storedName);
    if (name.size() > kNameWidth) {
      // Keep the end of the name, cut at a character boundary.
      size_t from = name.size() - kNameWidth;
      while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80) ++from;
      name = "..." + name.substr(from);
    }
    FName = std::move(name);
    FStoredName = storedName;
  }
  Draw(FProgress.InItem(percent));
}

void TProgressBar::Draw(int permille) {
  if (permille == FShownPermille && FName == FShownName) return;
  FShownPermille = permille;
  FShownName = FName;
  const int filled = permille * kBarWidth / 1000;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '.');
  std::fprintf(FOut, "\r\033[K[%s] %3d%% %s", bar.c_str(), permille / 10, FName.c_str());
  std::fflush(FOut);
  FDrawn = true;
}

void TProgressBar::Clear() {
  if (!FDrawn) return;
  std::fputs("\r\033[K", FOut);
  std::fflush(FOut);
  FDrawn = false;
  FShownPermille = -1;
}
