; The Windows installer: the portable folder (scripts/package-windows stages
; it) installed per machine under Program Files, a Start-menu entry with the
; icon, an uninstaller listed in Add/Remove Programs. Silent with /S; /D=<dir>
; (last on the command line, unquoted) picks the folder; /ADDTOPATH selects
; the PATH component in a silent install.
; makensis -DVERSION=<x.y.z> -DSTAGE=<folder> -DOUTFILE=<setup.exe>
;          -DFILES=<install.nsh> -DUNFILES=<uninstall.nsh> -DSIZE_KB=<n> -DICON=<.ico>
; A 64-bit installer: it runs where the 64-bit console does, and under a
; Wine that has only its 64-bit half (Debian's wine64).
;
; An upgrade never leaves a broken install: setup first makes sure no
; kestrova.exe or kestrova-cli.exe of the install it replaces is running
; (their files would be locked), and changes nothing until they have ended;
; the new files then go over the old ones in the same folder, and the old
; install's uninstaller and Apps entry stay until the new ones replace them.
Target amd64-unicode
Unicode true
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include StrFunc.nsh
!include WinMessages.nsh
!include MUI2.nsh
${Using:StrFunc} StrStr
${Using:StrFunc} UnStrRep

!define APP "Kestrova"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrova"
!define APP_KEY "Software\Kestrova"
!define ENV_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
; Setup's exit status when the install it would replace is in use (docs/windows.md).
!define EXIT_PROGRAM_RUNNING 3

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES64\${APP}"
; A new version goes where the operator put the last one.
InstallDirRegKey HKLM "${APP_KEY}" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "FileDescription" "${APP} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "The Kestrova developers, MIT licence"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start Kestrova"
!define MUI_FINISHPAGE_RUN_FUNCTION StartConsole
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Var oldInstall  ; the folder of the install being replaced, "" when none

; Sets $R8 to the name of the first of kestrova.exe and kestrova-cli.exe in
; folder $R9 that a running program holds ("" when none): a running
; program's file cannot be opened for writing, on Windows as under Wine.
Function FindRunningProgram
  StrCpy $R8 ""
  ${ForEach} $R7 0 1 + 1
    ${If} $R7 == 0
      StrCpy $R6 "kestrova.exe"
    ${Else}
      StrCpy $R6 "kestrova-cli.exe"
    ${EndIf}
    ${If} ${FileExists} "$R9\$R6"
      ClearErrors
      FileOpen $R5 "$R9\$R6" a
      ${If} ${Errors}
        StrCpy $R8 $R6
        ${Break}
      ${EndIf}
      FileClose $R5
    ${EndIf}
  ${Next}
FunctionEnd

; Waits until nothing in folder $R9 runs: interactive, the operator closes
; it and presses Retry, or Cancel ends setup; silent, setup ends at once
; with EXIT_PROGRAM_RUNNING. Either way nothing has been changed.
Function RefuseWhileRunning
  ${Do}
    Call FindRunningProgram
    ${If} $R8 == ""
      ${Break}
    ${EndIf}
    ${IfNot} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$R8 is running from $R9.$\r$\n$\r$\nClose it, then press Retry. Cancel ends setup without changing anything." /SD IDCANCEL IDRETRY`
      SetErrorLevel ${EXIT_PROGRAM_RUNNING}
      Quit
    ${EndIf}
  ${Loop}
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Function StartConsole
  ; Through Explorer, so the console runs as the operator, not elevated as setup is.
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\kestrova.exe"'
FunctionEnd

Section "Kestrova (the console and kestrova-cli)" SectionProgram
  SectionIn RO
  ; Nothing changes while the install being replaced, or one in the chosen
  ; folder, is running.
  ${If} $oldInstall != ""
    StrCpy $R9 $oldInstall
    Call RefuseWhileRunning
  ${EndIf}
  StrCpy $R9 $INSTDIR
  Call RefuseWhileRunning

  ; The new files over the old ones: the old uninstaller and Apps entry stay
  ; valid for the folder until the new ones are written below.
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; An install in another folder goes once the new one is complete; its
  ; uninstaller copies itself nowhere (_?=) and leaves the operator's files.
  ${If} $oldInstall != ""
  ${AndIf} $oldInstall != $INSTDIR
  ${AndIf} ${FileExists} "$oldInstall\uninstall.exe"
    ExecWait '"$oldInstall\uninstall.exe" /S _?=$oldInstall'
    Delete "$oldInstall\uninstall.exe"
    RMDir "$oldInstall"
  ${EndIf}

  CreateShortcut "$SMPROGRAMS\${APP}.lnk" "$INSTDIR\kestrova.exe" "" "$INSTDIR\kestrova.exe" 0

  WriteRegStr HKLM "${APP_KEY}" "InstallDir" "$INSTDIR"
  WriteRegDWORD HKLM "${APP_KEY}" "AddedToPath" 0
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "The Kestrova developers"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\kestrova.exe,0"
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" ${SIZE_KB}
  SetErrorLevel 0
SectionEnd

; kestrova-cli from any Command Prompt: the folder on the system PATH, once.
; NSIS handles strings up to NSIS_MAX_STRLEN characters: a longer PATH is
; left as it is rather than cut short.
Section /o "Add the folder to the system PATH (kestrova-cli in any Command Prompt)" SectionPath
  ReadRegStr $0 HKLM "${ENV_KEY}" "Path"
  ${StrStr} $1 ";$0;" ";$INSTDIR;"
  ${If} $1 == ""
    StrLen $2 "$0;$INSTDIR"
    ${If} $2 >= ${NSIS_MAX_STRLEN}
      DetailPrint "The system PATH is too long to change safely; add $INSTDIR to it by hand."
      Return
    ${EndIf}
    ${If} $0 == ""
      StrCpy $0 "$INSTDIR"
    ${Else}
      StrCpy $0 "$0;$INSTDIR"
    ${EndIf}
    WriteRegExpandStr HKLM "${ENV_KEY}" "Path" "$0"
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  ${EndIf}
  WriteRegDWORD HKLM "${APP_KEY}" "AddedToPath" 1
SectionEnd

; After the sections: it selects one by its index.
Function .onInit
  SetShellVarContext all
  SetRegView 64
  ReadRegStr $oldInstall HKLM "${UNINST_KEY}" "InstallLocation"
  ; The PATH component as the last install left it, or as /ADDTOPATH asks.
  ReadRegDWORD $0 HKLM "${APP_KEY}" "AddedToPath"
  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/ADDTOPATH" $2
  ${If} $0 == 1
  ${OrIfNot} ${Errors}
    !insertmacro SelectSection ${SectionPath}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${APP}.lnk"
  ; The folder leaves the system PATH if setup put it there.
  ReadRegDWORD $0 HKLM "${APP_KEY}" "AddedToPath"
  ${If} $0 == 1
    ReadRegStr $0 HKLM "${ENV_KEY}" "Path"
    StrLen $2 ";$0;"
    ${If} $2 < ${NSIS_MAX_STRLEN}
      ${UnStrRep} $1 ";$0;" ";$INSTDIR;" ";"
      StrCpy $1 $1 "" 1
      StrCpy $1 $1 -1
      WriteRegExpandStr HKLM "${ENV_KEY}" "Path" "$1"
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${Else}
      DetailPrint "The system PATH is too long to change safely; remove $INSTDIR from it by hand."
    ${EndIf}
  ${EndIf}
  ; Only what the installer put there; a folder goes only when empty, so
  ; files the operator saved beside the program (logs) stay.
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINST_KEY}"
  DeleteRegKey HKLM "${APP_KEY}"
SectionEnd
