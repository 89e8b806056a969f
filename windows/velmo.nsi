; The Velmo installer, for all users of the machine: the zip's files into Program Files
; (velmo-cli.exe alone in a folder "cli", which goes on the system's PATH), a Start menu entry,
; Explorer's entries for splitting and joining, *.div opened by Velmo, and an uninstaller that
; takes all of it back.
;   makensis -DVERSION=1.1 -DVERSION_QUAD=1.1.0.0 -DSTAGE=folder-with-the-zips-files
;            -DSETUP_PATH=setup_path.exe -DOUTFILE=setup.exe velmo.nsi
; tools/windows.sh makes it beside the zip and checks it under Wine.
; A 64-bit installer, like the programs: it also runs where they do, and under Wine's wine64.
Target amd64-unicode
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmo"
!define CLASSES "Software\Classes"
; The type of a piece, *.div: opened, that is joined, by Velmo.
!define PIECE_TYPE "Velmo.Piece"
!define SPLIT_TEXT "Разбить на куски (Velmo)"
!define JOIN_TEXT "Склеить (Velmo)"
; The folder PATH leads to: velmo-cli.exe alone, so that no other program finds the Qt and
; MinGW DLLs beside velmo.exe on its way through the PATH.
!define CLI_DIR "$INSTDIR\cli"

Name "Velmo ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Velmo"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "Velmo ${VERSION}"

!define MUI_ICON "${__FILEDIR__}/velmo.ico"
!define MUI_UNICON "${__FILEDIR__}/velmo.ico"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductName" "Velmo"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "CompanyName" "Velmo"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileDescription" "Установка Velmo ${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "LegalCopyright" "MIT License"

; One scope throughout: the machine's Start menu, HKLM, the system's PATH.
Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

; Explorer reads associations and menu entries anew.
!macro TellTheShell
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!macroend

Section
  SetOutPath "$INSTDIR"
  File /r /x velmo-cli.exe "${STAGE}\*.*"
  SetOutPath "${CLI_DIR}"
  File "${STAGE}\velmo-cli.exe"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Velmo.lnk" "$INSTDIR\velmo.exe" "" "$INSTDIR\velmo.exe" 0

  ; NSIS's own strings would cut a long PATH short: a helper reads and writes it whole.
  InitPluginsDir
  File "/oname=$PLUGINSDIR\setup_path.exe" "${SETUP_PATH}"
  nsExec::Exec '"$PLUGINSDIR\setup_path.exe" add "${CLI_DIR}"'
  Pop $0
  ${If} $0 != 0
    DetailPrint "Не удалось добавить ${CLI_DIR} в PATH ($0)"
  ${EndIf}

  ; "Разбить на куски" on every file, "Склеить" on every folder and on pieces.
  WriteRegStr HKLM "${CLASSES}\*\shell\Velmo.Split" "" "${SPLIT_TEXT}"
  WriteRegStr HKLM "${CLASSES}\*\shell\Velmo.Split" "Icon" "$INSTDIR\velmo.exe,0"
  WriteRegStr HKLM "${CLASSES}\*\shell\Velmo.Split\command" "" '"$INSTDIR\velmo.exe" "%1"'
  WriteRegStr HKLM "${CLASSES}\Directory\shell\Velmo.Join" "" "${JOIN_TEXT}"
  WriteRegStr HKLM "${CLASSES}\Directory\shell\Velmo.Join" "Icon" "$INSTDIR\velmo.exe,0"
  WriteRegStr HKLM "${CLASSES}\Directory\shell\Velmo.Join\command" "" '"$INSTDIR\velmo.exe" "%1"'
  WriteRegStr HKLM "${CLASSES}\${PIECE_TYPE}" "" "Кусок файла (Velmo)"
  WriteRegStr HKLM "${CLASSES}\${PIECE_TYPE}\DefaultIcon" "" "$INSTDIR\velmo.exe,0"
  WriteRegStr HKLM "${CLASSES}\${PIECE_TYPE}\shell\open" "" "${JOIN_TEXT}"
  WriteRegStr HKLM "${CLASSES}\${PIECE_TYPE}\shell\open" "Icon" "$INSTDIR\velmo.exe,0"
  WriteRegStr HKLM "${CLASSES}\${PIECE_TYPE}\shell\open\command" "" '"$INSTDIR\velmo.exe" "%1"'
  ; *.div becomes ours unless another program has it; "Open with" offers Velmo either way.
  ReadRegStr $0 HKLM "${CLASSES}\.div" ""
  ${If} $0 == ""
    WriteRegStr HKLM "${CLASSES}\.div" "" "${PIECE_TYPE}"
  ${EndIf}
  WriteRegStr HKLM "${CLASSES}\.div\OpenWithProgids" "${PIECE_TYPE}" ""
  WriteRegStr HKLM "${CLASSES}\Applications\velmo.exe" "FriendlyAppName" "Velmo"
  WriteRegStr HKLM "${CLASSES}\Applications\velmo.exe\shell\open\command" "" \
    '"$INSTDIR\velmo.exe" "%1"'
  !insertmacro TellTheShell

  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Velmo"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Velmo"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velmo.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer put there goes: the folder may have been chosen with other files in
; it, and *.div may have been taken by another program since.
Section "Uninstall"
  InitPluginsDir
  File "/oname=$PLUGINSDIR\setup_path.exe" "${SETUP_PATH}"
  nsExec::Exec '"$PLUGINSDIR\setup_path.exe" remove "${CLI_DIR}"'
  Pop $0

  DeleteRegKey HKLM "${CLASSES}\*\shell\Velmo.Split"
  DeleteRegKey HKLM "${CLASSES}\Directory\shell\Velmo.Join"
  ; The parents go too where the install made them (a fresh system has none): only when empty.
  DeleteRegKey /ifempty HKLM "${CLASSES}\*\shell"
  DeleteRegKey /ifempty HKLM "${CLASSES}\Directory\shell"
  DeleteRegKey /ifempty HKLM "${CLASSES}\Directory"
  DeleteRegKey HKLM "${CLASSES}\${PIECE_TYPE}"
  DeleteRegKey HKLM "${CLASSES}\Applications\velmo.exe"
  DeleteRegValue HKLM "${CLASSES}\.div\OpenWithProgids" "${PIECE_TYPE}"
  DeleteRegKey /ifempty HKLM "${CLASSES}\.div\OpenWithProgids"
  ReadRegStr $0 HKLM "${CLASSES}\.div" ""
  ${If} $0 == "${PIECE_TYPE}"
    DeleteRegValue HKLM "${CLASSES}\.div" ""
  ${EndIf}
  DeleteRegKey /ifempty HKLM "${CLASSES}\.div"
  !insertmacro TellTheShell

  Delete "$SMPROGRAMS\Velmo.lnk"
  Delete "${CLI_DIR}\velmo-cli.exe"
  RMDir "${CLI_DIR}"
  Delete "$INSTDIR\*.exe"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\qt.conf"
  Delete "$INSTDIR\README.txt"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\translations"
  RMDir /r "$INSTDIR\licenses"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
