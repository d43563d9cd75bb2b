// The help window's buttons: which folder or document each one opens.
#include "app/model/HelpWindowModel.h"

#include "platform/FileSystem.h"
#include "platform/HostPath.h"
#include "platform/Text.h"

std::u16string ProgramFolder() {
  const auto hostPath = HostPathOf(ExecutableDirectory());
  return hostPath ? Utf8ToU16(*hostPath) : std::u16string();
}

THelpWindowModel::THelpWindowModel(TWindowServices& services, std::u16string programFolder)
    : FServices(services), FProgramFolder(std::move(programFolder)) {}

void THelpWindowModel::Button1Click() {
  FServices.OpenFolder(FProgramFolder + std::u16string(kSendToFolderName));
}

void THelpWindowModel::Button2Click() { FServices.OpenFolder(FProgramFolder); }

void THelpWindowModel::Button4Click() {
  FServices.OpenDocument(FProgramFolder + std::u16string(kManualFileName));
}
