// Drawing the progress bar: only when the shown value, the item or the terminal's width
// changes, so a long save writes a few hundred short lines at most.
#include "cli/ProgressBar.h"

#include <algorithm>
#include <utility>

#include "cli/CliText.h"
#include "platform/Terminal.h"

namespace {

constexpr int kStandardError = 2;
constexpr int kAssumedColumns = 80;
constexpr int kBarWidth = 30;
constexpr int kNarrowestBar = 10;
constexpr int kShortestName = 12;  // columns the name keeps before the bar gives way

}  // namespace

TProgressBar::TProgressBar(int itemCount, std::function<int()> columns)
    : FProgress(itemCount), FColumns(std::move(columns)) {}

TProgressBar::~TProgressBar() { Clear(); }

void TProgressBar::SaveProgress(uint8_t percent) { Draw(FProgress.Saved(percent)); }

void TProgressBar::ItemProgress(const std::u16string& storedName, uint8_t percent) {
  // An item reports many times: its shown name is made once.
  if (storedName != FStoredName) {
    FName = Printable(storedName);
    FStoredName = storedName;
  }
  Draw(FProgress.InItem(percent));
}

std::string TProgressBar::Line(int permille, const std::string& name, int columns) {
  // "[####......] 42% name": the bar, the percentage in four columns, then the name in what
  // is left of the line, shortened in the middle when it does not fit.
  const int room = std::max(columns, 1) - 1;
  const int percent = permille / 10;
  std::string figure = std::to_string(percent) + "%";
  figure.insert(0, 4 - std::min<size_t>(figure.size(), 4), ' ');
  constexpr int kFrame = 3;  // "[", "] "
  int bar = std::min(kBarWidth, room - kFrame - 4 - 1 - kShortestName);
  std::string line;
  if (bar >= kNarrowestBar) {
    const int filled = permille * bar / 1000;
    line = "[" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(bar - filled), '.') + "] ";
  }
  line += figure;
  const int nameRoom = room - TextColumns(line) - 1;
  if (!name.empty() && nameRoom >= 4) line += " " + FitColumns(name, nameRoom);
  return FitColumns(line, room);
}

void TProgressBar::Draw(int permille) {
  int columns = FColumns ? FColumns() : 0;
  if (columns <= 0) columns = kAssumedColumns;
  if (permille == FShownPermille && FName == FShownName && columns == FShownColumns) return;
  FShownPermille = permille;
  FShownName = FName;
  FShownColumns = columns;
  const std::string line = Line(permille, FName, columns);
  const int width = TextColumns(line);
  // Spaces over the rest of a longer line drawn before.
  const int cover = std::min(std::max(FDrawnWidth - width, 0), columns - 1 - width);
  WriteText(kStandardError, "\r" + line + std::string(static_cast<size_t>(std::max(cover, 0)), ' '));
  FDrawnWidth = std::max(width, FDrawnWidth);
  if (FDrawnWidth > columns - 1) FDrawnWidth = columns - 1;
}

void TProgressBar::Clear() {
  if (FDrawnWidth == 0) return;
  WriteText(kStandardError, "\r" + std::string(static_cast<size_t>(FDrawnWidth), ' ') + "\r");
  FDrawnWidth = 0;
  FShownPermille = -1;
}
