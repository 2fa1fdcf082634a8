; The Quellix installer (NSIS 3). Built by installer/make-installer, which
; passes:
;   VERSION   the project's version (x.y.z)        ARCH      win32 or win64
;   BIN       the build's bin folder               DATA      the compiled data files
;   MAINPROG  the main program's file (QuellixCl.exe)
;   HELPTEXT  the help text installed as Quellix.txt
;   SRCDIR    the source tree (icons)              OUTFILE   the setup program to write
;   FILES_NSH the program files as !insertmacro lines (from installer/program-files)
; What it installs, writes and removes: docs/installer.md.
Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define PRODUCT "Quellix"
!define SETTINGS_KEY "SOFTWARE\Hollenby\Quellix"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quellix"
!define RUN_MEMCHECK "Quellix Memory Scanner"
!define RUN_CRUMBWATCH "Crumbwatch"
; Exit codes besides NSIS's own (0 done, 1 cancelled, 2 aborted).
!define EXIT_STILL_RUNNING 3
; Bits of the setup helper's exit code (installer/suite_programs.h).
!define BIT_MEMCHECK 1
!define BIT_CRUMBWATCH 2
!define BIT_TAPWATCH 4
!define HELPER_FAILED 128

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
!if "${ARCH}" == "win64"
  Target amd64-unicode
  !define DEFAULT_DIR "$PROGRAMFILES64\${PRODUCT}"
  ; The suite's settings live in the 32-bit view for every program.
  !define SETTINGS_VIEW 32
  !define SYSTEM_VIEW 64
!else
  Target x86-unicode
  !define DEFAULT_DIR "$PROGRAMFILES\${PRODUCT}"
  !define SETTINGS_VIEW 32
  !define SYSTEM_VIEW 32
!endif
InstallDir "${DEFAULT_DIR}"

; Signing (installer/sign) of the setup program and of the uninstaller it
; carries, when make-installer was given a certificate.
!ifdef SIGN_COMMAND
  !finalize '${SIGN_COMMAND} "%1"'
  !uninstfinalize '${SIGN_COMMAND} "%1"'
!endif

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup (${ARCH})"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "OriginalFilename" "${PRODUCT}-${VERSION}-${ARCH}-setup.exe"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright Quellix"

!define MUI_ICON "${SRCDIR}\memcheck\resources\tray.ico"
!define MUI_UNICON "${SRCDIR}\memcheck\resources\tray.ico"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This will install ${PRODUCT} ${VERSION}: the memory scanner, the keylogger detector Tapwatch, the cookie cleaner Crumbwatch, the command-line scanner and the main program.$\r$\n$\r$\nRunning ${PRODUCT} programs are ended for the update and started again afterwards.$\r$\n$\r$\n$_CLICK"
!define MUI_FINISHPAGE_TEXT "${PRODUCT} ${VERSION} is installed. The memory scanner and the cookie cleaner start at every logon; Tapwatch and the quarantine list are in the Start menu."
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\Quellix.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!define MUI_FINISHPAGE_RUN "$INSTDIR\qxmemcheck.exe"
!define MUI_FINISHPAGE_RUN_PARAMETERS "-start"
!define MUI_FINISHPAGE_RUN_TEXT "Start the memory scanner now"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The program files (installer/program-files), once for installing and once
; for removing: M is a macro taking (source folder, file name).
!macro ForEachProgramFile M
  !include "${FILES_NSH}"
!macroend
!macro InstallFile FOLDER NAME
  File "${FOLDER}\${NAME}"
!macroend
!macro RemoveFile FOLDER NAME
  Delete "$INSTDIR\${NAME}"
!macroend

Var WasRunning  ; helper bits of the programs ended for this run

; Ends the suite's programs that run from $INSTDIR through the setup helper
; (their exit signals; nothing is killed). Retry or give up when one does
; not end. PREFIX is "" or "un.".
!macro StopSuiteFunction PREFIX
Function ${PREFIX}StopSuite
  InitPluginsDir
  SetOutPath "$PLUGINSDIR"
  File "${BIN}\qxsetuphelper.exe"
  StrCpy $WasRunning 0
  ${Do}
    ClearErrors
    ExecWait '"$PLUGINSDIR\qxsetuphelper.exe" stop "$INSTDIR"' $0
    ${If} ${Errors}
    ${OrIf} $0 >= ${HELPER_FAILED}
      DetailPrint "Could not look for running ${PRODUCT} programs."
      ${Break}
    ${EndIf}
    IntOp $1 $0 & 7
    IntOp $WasRunning $WasRunning | $1
    IntOp $2 $0 >> 4
    ${If} $2 = 0
      ${Break}
    ${EndIf}
    StrCpy $3 ""
    IntOp $1 $2 & ${BIT_MEMCHECK}
    ${If} $1 <> 0
      StrCpy $3 "$3$\r$\n    Quellix Memory Scanner (qxmemcheck.exe)"
    ${EndIf}
    IntOp $1 $2 & ${BIT_CRUMBWATCH}
    ${If} $1 <> 0
      StrCpy $3 "$3$\r$\n    Crumbwatch (crumbwatch.exe)"
    ${EndIf}
    IntOp $1 $2 & ${BIT_TAPWATCH}
    ${If} $1 <> 0
      StrCpy $3 "$3$\r$\n    Tapwatch (tapwatch.exe)"
    ${EndIf}
    DetailPrint "Still running:$3"
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "These ${PRODUCT} programs did not end when asked:$3$\r$\n$\r$\nClose them and choose Retry, or Cancel." /SD IDCANCEL IDRETRY retry
    SetErrorLevel ${EXIT_STILL_RUNNING}
    Quit
    retry:
  ${Loop}
  SetOutPath "$TEMP"
FunctionEnd
!macroend
!insertmacro StopSuiteFunction ""
!insertmacro StopSuiteFunction "un."

Function .onInit
  ; An update goes where the suite is (unless /D= names another folder).
  ${If} "$INSTDIR" == "${DEFAULT_DIR}"
    SetRegView ${SYSTEM_VIEW}
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
      StrCpy $INSTDIR $0
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "-${PRODUCT}"
  Call StopSuite
  SetOutPath "$INSTDIR"
  !insertmacro ForEachProgramFile InstallFile
  File "/oname=QuellixCl.exe" "${MAINPROG}"
  File "/oname=Quellix.txt" "${HELPTEXT}"
  ; Crumbwatch logs only into an existing "logs"; tapwatch and the main
  ; program quarantine into "Quarantine".
  CreateDirectory "$INSTDIR\logs"
  CreateDirectory "$INSTDIR\Quarantine"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetRegView ${SETTINGS_VIEW}
  WriteRegStr HKLM "${SETTINGS_KEY}" "QXLocation" "$INSTDIR"
  WriteRegStr HKLM "${SETTINGS_KEY}" "QXCLLocation" "$INSTDIR"
  SetRegView ${SYSTEM_VIEW}
  WriteRegStr HKLM "${RUN_KEY}" "${RUN_MEMCHECK}" '"$INSTDIR\qxmemcheck.exe" -start'
  WriteRegStr HKLM "${RUN_KEY}" "${RUN_CRUMBWATCH}" '"$INSTDIR\crumbwatch.exe"'

  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Tapwatch.lnk" "$INSTDIR\tapwatch.exe"
  ; The main program writes to the console of the program that started it:
  ; the list opens in a command prompt window that stays.
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Quarantine list.lnk" "$SYSDIR\cmd.exe" \
      '/k ""$INSTDIR\QuellixCl.exe" /ListQuarantine"' "$INSTDIR\QuellixCl.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Quellix help.lnk" "$INSTDIR\Quellix.txt"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"

  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\qxmemcheck.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ; What was running before the update runs again.
  IntOp $1 $WasRunning & ${BIT_MEMCHECK}
  ${If} $1 <> 0
    Exec '"$INSTDIR\qxmemcheck.exe" -start'
  ${EndIf}
  IntOp $1 $WasRunning & ${BIT_CRUMBWATCH}
  ${If} $1 <> 0
    Exec '"$INSTDIR\crumbwatch.exe"'
  ${EndIf}
  IntOp $1 $WasRunning & ${BIT_TAPWATCH}
  ${If} $1 <> 0
    Exec '"$INSTDIR\tapwatch.exe"'
  ${EndIf}
SectionEnd

Section "-un.${PRODUCT}"
  Call un.StopSuite
  !insertmacro ForEachProgramFile RemoveFile
  Delete "$INSTDIR\QuellixCl.exe"
  Delete "$INSTDIR\Quellix.txt"
  ; Left by the programs: the renamed chime ("/NOSOUND"), the cleaner's log
  ; lock, exit signals.
  Delete "$INSTDIR\cookiecrunch.wav.dbl"
  Delete "$INSTDIR\qxcwexc.mx"
  Delete "$INSTDIR\mem_ter"
  Delete "$INSTDIR\qxsa.dat"

  SetShellVarContext all
  Delete "$SMPROGRAMS\${PRODUCT}\Tapwatch.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Quarantine list.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Quellix help.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"

  SetRegView ${SYSTEM_VIEW}
  DeleteRegValue HKLM "${RUN_KEY}" "${RUN_MEMCHECK}"
  DeleteRegValue HKLM "${RUN_KEY}" "${RUN_CRUMBWATCH}"
  SetRegView ${SETTINGS_VIEW}
  DeleteRegValue HKLM "${SETTINGS_KEY}" "QXLocation"
  DeleteRegValue HKLM "${SETTINGS_KEY}" "QXCLLocation"
SectionEnd

Section /o "un.Your data: quarantine, logs, exclusions, safe list, settings" SecUnData
  RMDir /r "$INSTDIR\Quarantine"
  RMDir /r "$INSTDIR\logs"
  Delete "$INSTDIR\excluded.dat"
  Delete "$INSTDIR\qxdkd.dat"
  SetRegView ${SETTINGS_VIEW}
  DeleteRegKey HKLM "${SETTINGS_KEY}"
SectionEnd

Section "-un.Finish"
  SetRegView ${SETTINGS_VIEW}
  DeleteRegKey /ifempty HKLM "${SETTINGS_KEY}"
  DeleteRegKey /ifempty HKLM "SOFTWARE\Hollenby"
  ; Empty folders only: what the user keeps keeps the folder.
  RMDir "$INSTDIR\logs"
  RMDir "$INSTDIR\Quarantine"
  Delete "$INSTDIR\uninstall.exe"
  SetOutPath "$TEMP"
  RMDir "$INSTDIR"
  SetRegView ${SYSTEM_VIEW}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

Function un.onInit
  ; /REMOVEDATA also removes the user's data (a silent uninstall keeps it).
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecUnData}
  ${EndIf}
FunctionEnd

!insertmacro MUI_UNFUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecUnData} "Also remove the quarantined files, the logs, your exclusions and safe list, and the settings. Without it they stay for a later install."
!insertmacro MUI_UNFUNCTION_DESCRIPTION_END
