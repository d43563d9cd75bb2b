// The help window's buttons without their toolkit: each opens one place, a folder or the manual.
// On Linux everything lies in the program's own folder, so it is found whatever the working
// directory: the manual, the folder itself (the installation folder) and its "sendto" folder
// with the file managers' entries. On Windows the places are the user's SendTo folder,
// "C:\ProgramData" and the manual beside the program.
#pragma once

#include <string>
#include <string_view>

#include "app/model/WindowServices.h"

inline constexpr std::u16string_view kManualFileName = u"Sorvane解説.pdf";
inline constexpr std::u16string_view kSendToFolderName = u"sendto";

// The folder of the running executable as a host path with a trailing "/".
std::u16string ProgramFolder();

// What the buttons open (host paths).
struct THelpPlaces {
  std::u16string SendTo;   // "SendTo": where the entries for the file manager's "send to" go
  std::u16string Install;  // the folder the program is installed into
  std::u16string Manual;   // "説明書": the manual
};

class THelpWindowModel {
 public:
  // The places in `programFolder` (a host path ending in "/").
  THelpWindowModel(TWindowServices& services, std::u16string programFolder);
  THelpWindowModel(TWindowServices& services, THelpPlaces places);

  void Button1Click();  // "SendTo": the folder of the file managers' entries
  void Button2Click();  // the installation folder
  void Button4Click();  // "説明書": the manual

 private:
  TWindowServices& FServices;
  THelpPlaces FPlaces;
};
