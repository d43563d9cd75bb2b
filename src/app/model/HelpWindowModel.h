// The help window's buttons without their toolkit. Everything they open lies in the program's
// own folder, so it is found whatever the working directory: the manual, the folder itself
// (the installation folder) and its "sendto" folder with the file managers' entries.
#pragma once

#include <string>
#include <string_view>

#include "app/model/WindowServices.h"

inline constexpr std::u16string_view kManualFileName = u"Sorvane解説.pdf";
inline constexpr std::u16string_view kSendToFolderName = u"sendto";

// The folder of the running executable as a host path with a trailing "/".
std::u16string ProgramFolder();

class THelpWindowModel {
 public:
  // `programFolder`: a host path ending in "/".
  THelpWindowModel(TWindowServices& services, std::u16string programFolder);

  void Button1Click();  // "SendTo": the folder of the file managers' entries
  void Button2Click();  // the installation folder
  void Button4Click();  // "説明書": the manual

 private:
  TWindowServices& FServices;
  std::u16string FProgramFolder;
};
