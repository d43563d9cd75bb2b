// The help window's buttons: which folder or document each one opens.
#include "app/model/HelpWindowModel.h"

#include "platform/FileSystem.h"
#include "platform/HostPath.h"
#include "platform/Text.h"

std::u16string ProgramFolder() {
  // Without a host form the result is empty, and the places joined to it become relative names
  // like "sendto".
  const auto hostPath = HostPathOf(ExecutableDirectory());
  return hostPath ? Utf8ToU16(*hostPath) : std::u16string();
}

// Joins by plain concatenation: "/opt/x/" gives "/opt/x/sendto", but "/opt/x" would give
// "/opt/xsendto".
THelpWindowModel::THelpWindowModel(TWindowServices& services, std::u16string programFolder)
    : THelpWindowModel(services,
                       THelpPlaces{programFolder + std::u16string(kSendToFolderName), programFolder,
                                   programFolder + std::u16string(kManualFileName)}) {}

// Uses the places unchanged, so they need not share a parent; services is kept by reference and
// must outlive this object.
THelpWindowModel::THelpWindowModel(TWindowServices& services, THelpPlaces places)
    : FServices(services), FPlaces(std::move(places)) {}

void THelpWindowModel::Button1Click() { FServices.OpenFolder(FPlaces.SendTo); }

void THelpWindowModel::Button2Click() { FServices.OpenFolder(FPlaces.Install); }

void THelpWindowModel::Button4Click() { FServices.OpenDocument(FPlaces.Manual); }
