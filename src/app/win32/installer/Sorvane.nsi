; Sorvane-Setup.exe: installs Sorvane for the current user, without administrator rights.
; The program, its command-line driver and the manual go into C:\ProgramData\Quellbox, the
; folder the help window names; the shortcut "Sorvaneで圧縮" goes into the user's SendTo folder
; (the Explorer's "送る" menu) and the shortcut "Sorvane" into the user's Start menu; an
; uninstaller, registered for the user in "Apps" with the installed size, removes all of it
; again. makensis gets the paths of the files to pack as defines:
;   makensis -DPROGRAM_DIR=... -DCLI_EXE=... -DOUT_FILE=... -DVERSION=1.0 Sorvane.nsi
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Sorvane"
!define SHORTCUT "Sorvaneで圧縮"
!define MANUAL "Sorvane解説.pdf"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Sorvane"

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
InstallDir "C:\ProgramData\Quellbox"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1041 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1041 "FileDescription" "${PRODUCT} のインストーラ"
VIAddVersionKey /LANG=1041 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "LegalCopyright" "${PRODUCT}"

!define MUI_ICON "${PROGRAM_DIR}/sorvane.ico"
!define MUI_UNICON "${PROGRAM_DIR}/sorvane.ico"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

Function .onInit
  ; The folder of C:\ProgramData on this system, wherever it lies.
  SetShellVarContext all
  StrCmp $INSTDIR "C:\ProgramData\Quellbox" 0 +2
    StrCpy $INSTDIR "$APPDATA\Quellbox"
  SetShellVarContext current
FunctionEnd

Section "Sorvane"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${PROGRAM_DIR}/sorvane.exe"
  File "${PROGRAM_DIR}/${MANUAL}"
  File "${CLI_EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The Explorer hands the selected files to the program as its arguments.
  CreateShortCut "$SENDTO\${SHORTCUT}.lnk" "$INSTDIR\sorvane.exe" "" "$INSTDIR\sorvane.exe" 0
  ; The window by itself, for dropping files onto it, from the Start menu.
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\sorvane.exe" "" "$INSTDIR\sorvane.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\sorvane.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  ; The size "Apps" shows, in KiB.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SENDTO\${SHORTCUT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\sorvane.exe"
  Delete "$INSTDIR\sorvane-zip.exe"
  Delete "$INSTDIR\${MANUAL}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
