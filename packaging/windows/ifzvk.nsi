; The Windows setup program, ifzvk-VERSION-setup.exe (scripts/windows-installer.sh
; runs makensis on it). One elevation prompt; it installs into Program Files
; the Susie modules, README.txt and LICENSE.txt, and the Explorer thumbnail
; handler (and the WIC decoder, where the build made it) of each bitness that
; Windows runs, registers them machine-wide with the regsvr32 of their own
; bitness and writes the entry of Apps & features. Optionally it copies the
; Susie module into a viewer's folder. Its uninstaller unregisters and
; removes exactly that. /S runs either silently.
; Over an earlier install it upgrades in place, in the folder that install
; used. A file in use (Explorer keeps the thumbnail handler loaded) is
; replaced at the next restart: setup then says so, and a silent run exits
; with 3010 (ERROR_SUCCESS_REBOOT_REQUIRED) instead of 0.
;   setup /S [/D=FOLDER] [/SUSIEDIR=VIEWER-FOLDER]
;   makensis -DVERSION=1.01 -DFILES=<folder of the release files> -DOUTFILE=<setup.exe> [-DWIC] ifzvk.nsi

!ifndef VERSION | FILES | OUTFILE
  !error "makensis -DVERSION=... -DFILES=... -DOUTFILE=... ifzvk.nsi"
!endif

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all
Name "zorvik plugin ${VERSION}"
; The name ends in -setup.exe, as people look for; the manifest's execution
; level already tells Windows it is a setup program.
!pragma warning disable 9000
OutFile "${OUTFILE}"
; .onInit picks the 64-bit Program Files on 64-bit Windows.
InstallDir "$PROGRAMFILES\ifzvk"
BrandingText "zorvik plugin ${VERSION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ifzvk"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

; The viewer's folder that the Susie module goes into (its own page, or
; /SUSIEDIR= on the command line).
Var SusieDir
; Whether ifzvk.spi and ifzvk.sph go there (SusieKinds): 1 or 0.
Var SusieSpi
Var SusieSph

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${FILES}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
; Only when the Susie component is ticked.
!define MUI_PAGE_HEADER_TEXT "Choose the viewer's folder"
!define MUI_PAGE_HEADER_SUBTEXT "Choose the folder of the viewer that should open zorvik documents."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup copies the Susie plug-in into this folder: the viewer's plug-in folder, for most viewers the folder of the viewer's program. A 64-bit viewer gets ifzvk.sph, a 32-bit one ifzvk.spi, as the program in the folder tells; a folder without a program gets both. Uninstalling removes exactly these copies."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Viewer's plug-in folder"
!define MUI_DIRECTORYPAGE_VARIABLE $SusieDir
!define MUI_PAGE_CUSTOMFUNCTION_PRE SusiePagePre
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE SusiePageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; Susie viewers load modules only from their own plug-in folder: the last
; page says so and opens the folder that holds them.
!define MUI_FINISHPAGE_TITLE "zorvik plugin ${VERSION} is installed"
!define MUI_FINISHPAGE_TEXT "Windows Explorer now shows the preview picture of zorvik documents (*.zvk) as their thumbnail (medium icons or larger).$\r$\n$\r$\nImage viewers that use Susie plug-ins load them only from their own plug-in folder: unless setup copied it there (the component $\"Susie plug-in for a viewer$\"), copy ifzvk.spi (32-bit viewers) or ifzvk.sph (64-bit viewers) from the install folder into it. README.txt there tells more."
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Open the folder with ifzvk.spi and ifzvk.sph"
!define MUI_FINISHPAGE_RUN_FUNCTION OpenInstallFolder
; Instead of the text above when a file in use waits for the next restart.
!define MUI_FINISHPAGE_TEXT_REBOOT "zorvik plugin ${VERSION} is installed, but a program (usually Windows Explorer, which keeps the thumbnail handler loaded) still uses files of the earlier version. Windows puts the new ones in place when it restarts: the upgrade is finished then."
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function OpenInstallFolder
  ExecShell "open" "$INSTDIR"
FunctionEnd

; Registers (or with /u unregisters) a COM server DLL with the regsvr32 of
; its bitness: $SYSDIR is System32 for the 64-bit one (redirection off) and
; the 32-bit one otherwise. A failed registration stops setup.
!macro Regsvr32 BITS OPTIONS DLL FAIL
  ${If} "${BITS}" == "64"
    ${DisableX64FSRedirection}
  ${EndIf}
  ExecWait '"$SYSDIR\regsvr32.exe" /s ${OPTIONS} "${DLL}"' $0
  ${If} "${BITS}" == "64"
    ${EnableX64FSRedirection}
  ${EndIf}
  ${If} $0 != 0
    !insertmacro ${FAIL} "regsvr32 ${OPTIONS} ${DLL} failed ($0)"
  ${EndIf}
!macroend

; What a failed regsvr32 does: setup stops (exit code 2), the uninstaller
; notes it and carries on removing.
!macro FailSetup MESSAGE
  MessageBox MB_ICONSTOP "${MESSAGE}" /SD IDOK
  SetErrorLevel 2
  Quit
!macroend
!macro NoteFailure MESSAGE
  DetailPrint "${MESSAGE}"
!macroend

; Each server DLL of one bitness, in one list for setup and uninstall.
!macro ForEachServer MACRO BITS FOLDER
  !insertmacro ${MACRO} ${BITS} "${FOLDER}" ifzvk-thumbnail.dll
  ; The WIC decoder: in the setup program exactly when the build made it
  ; (scripts/windows-installer.sh defines WIC then).
  !ifdef WIC
    !insertmacro ${MACRO} ${BITS} "${FOLDER}" ifzvk-wic.dll
  !endif
!macroend

; Puts one file of the release in place. A file in use cannot be
; overwritten (Explorer keeps the thumbnail handler loaded, a viewer its
; Susie module): the new one then goes beside it as NAME.new and replaces it
; at the next restart, as the uninstaller's Delete /REBOOTOK removes such a
; file; that sets the reboot flag, which .onInstSuccess reports.
!macro InstallFile SOURCE FOLDER NAME
  SetOutPath "${FOLDER}"
  SetOverwrite try
  ClearErrors
  File "/oname=${FOLDER}\${NAME}" "${SOURCE}"
  ${If} ${Errors}
    SetOverwrite on
    File "/oname=${FOLDER}\${NAME}.new" "${SOURCE}"
    Rename /REBOOTOK "${FOLDER}\${NAME}.new" "${FOLDER}\${NAME}"
    DetailPrint "${NAME} is in use: Windows replaces it when it restarts"
  ${EndIf}
  SetOverwrite on
!macroend

; An upgrade over a handler in use registers the path the new DLL takes at
; the next restart, with the keys of the DLL that is there until then: the
; class and the path stay the same from version to version.
!macro InstallServer BITS FOLDER DLL
  !insertmacro InstallFile "${FILES}\${FOLDER}\${DLL}" "$INSTDIR\${FOLDER}" ${DLL}
  !insertmacro Regsvr32 ${BITS} "" "$INSTDIR\${FOLDER}\${DLL}" FailSetup
!macroend

!macro RemoveServer BITS FOLDER DLL
  !insertmacro Regsvr32 ${BITS} /u "$INSTDIR\${FOLDER}\${DLL}" NoteFailure
  ; Explorer may have the handler loaded: then it goes at the next restart,
  ; after the new version that an upgrade left waiting for that restart.
  Delete /REBOOTOK "$INSTDIR\${FOLDER}\${DLL}"
  Delete "$INSTDIR\${FOLDER}\${DLL}.new"
!macroend

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

Section "zorvik plugin" SecPlugin
  SectionIn RO
  !insertmacro InstallFile "${FILES}\README.txt" "$INSTDIR" README.txt
  !insertmacro InstallFile "${FILES}\LICENSE.txt" "$INSTDIR" LICENSE.txt
  !insertmacro InstallFile "${FILES}\ifzvk.spi" "$INSTDIR" ifzvk.spi
  !insertmacro InstallFile "${FILES}\ifzvk.sph" "$INSTDIR" ifzvk.sph
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The uninstall entry first, so that a failed registration below can still
  ; be undone from Apps & features. Over an earlier version the same key
  ; takes the new values: one entry, with the new version.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "zorvik plugin ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "ifzvk"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; 32-bit programs (on 64-bit Windows too) use the 32-bit DLLs.
  !insertmacro ForEachServer InstallServer 32 x86
  ${If} ${RunningX64}
    !insertmacro ForEachServer InstallServer 64 x64
  ${EndIf}
SectionEnd

; The Susie module of the viewer's bitness into its folder. The uninstall
; entry keeps the path of each copy (SusieSpi, SusieSph), so that the
; uninstaller removes exactly these files; a copy an earlier setup made
; elsewhere, or of the other bitness, is this setup's own and goes.
!macro InstallSusieModule KIND WANTED
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "Susie${KIND}"
  ${If} ${WANTED} == 1
    !insertmacro InstallFile "${FILES}\ifzvk.${KIND}" "$SusieDir" ifzvk.${KIND}
    ${If} $R0 != ""
    ${AndIf} $R0 != "$SusieDir\ifzvk.${KIND}"
      Delete /REBOOTOK "$R0"
    ${EndIf}
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Susie${KIND}" "$SusieDir\ifzvk.${KIND}"
  ${ElseIf} $R0 != ""
    Delete /REBOOTOK "$R0"
    DeleteRegValue HKLM "${UNINSTALL_KEY}" "Susie${KIND}"
  ${EndIf}
!macroend

Section /o "Susie plug-in for a viewer" SecSusie
  ; Without a trailing backslash, so that the paths kept are the ones made.
  StrCpy $R1 $SusieDir 1 -1
  ${If} $R1 == "\"
    StrCpy $SusieDir $SusieDir -1
  ${EndIf}
  ${GetFileAttributes} "$SusieDir" "DIRECTORY" $R1
  ${If} $R1 != 1
    !insertmacro FailSetup "The viewer's folder $SusieDir does not exist."
  ${EndIf}
  Call SusieKinds
  !insertmacro InstallSusieModule spi $SusieSpi
  !insertmacro InstallSusieModule sph $SusieSph
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPlugin} "The Explorer thumbnail handler, the WIC decoder and the Susie modules, in the install folder."
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSusie} "Copies the Susie plug-in into the folder of an image viewer that uses Susie plug-ins."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; The machine field of the PE header of the program FILE (on the stack): 332
; (0x14c) for a 32-bit one, 34404 (0x8664) or 43620 (0xaa64) for a 64-bit
; one, 0 for what is no PE program.
Function PeMachine
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  ClearErrors
  FileOpen $1 "$0" r
  StrCpy $0 0
  ${IfNot} ${Errors}
    FileReadByte $1 $2
    FileReadByte $1 $3
    ${If} "$2 $3" == "77 90"  ; MZ
      ; The PE header's offset, four bytes at 0x3c, little-endian.
      FileSeek $1 60 SET
      StrCpy $3 0
      ${For} $2 0 3
        FileReadByte $1 $0
        IntOp $4 $2 * 8
        IntOp $0 $0 << $4
        IntOp $3 $3 + $0
      ${Next}
      ; There "PE\0\0", then the machine.
      FileSeek $1 $3 SET
      StrCpy $0 ""
      ${For} $2 0 3
        FileReadByte $1 $3
        StrCpy $0 "$0$3 "
      ${Next}
      ${If} $0 == "80 69 0 0 "
        FileReadByte $1 $2
        FileReadByte $1 $3
        IntOp $3 $3 << 8
        IntOp $0 $2 + $3
      ${Else}
        StrCpy $0 0
      ${EndIf}
    ${EndIf}
    ${If} ${Errors}
      StrCpy $0 0
    ${EndIf}
    FileClose $1
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Which Susie modules the viewer in $SusieDir takes ($SusieSpi, $SusieSph: 1
; or 0), by its programs' PE headers: a folder with a 64-bit program is a
; 64-bit viewer's (a 64-bit viewer may well bring a 32-bit uninstaller, hardly
; the other way round), one with only 32-bit programs a 32-bit viewer's. A
; folder without a program (a plug-in folder of its own) gets both: a viewer
; loads only the kind it can use.
Function SusieKinds
  Push $0
  Push $1
  Push $2
  StrCpy $SusieSpi 0
  StrCpy $SusieSph 0
  ClearErrors
  FindFirst $0 $1 "$SusieDir\*.exe"
  ${DoWhile} $1 != ""
    Push "$SusieDir\$1"
    Call PeMachine
    Pop $2
    ${If} $2 == 332
      StrCpy $SusieSpi 1
    ${ElseIf} $2 == 34404
    ${OrIf} $2 == 43620
      StrCpy $SusieSph 1
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
  ${If} $SusieSph == 1
    StrCpy $SusieSpi 0
  ${ElseIf} $SusieSpi != 1
    StrCpy $SusieSpi 1
    StrCpy $SusieSph 1
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

Function SusiePagePre
  ${IfNot} ${SectionIsSelected} ${SecSusie}
    Abort
  ${EndIf}
FunctionEnd

Function SusiePageLeave
  ${GetFileAttributes} "$SusieDir" "DIRECTORY" $0
  ${If} $0 != 1
    MessageBox MB_ICONEXCLAMATION "Choose the viewer's folder: $SusieDir is no folder."
    Abort
  ${EndIf}
FunctionEnd

Function .onInit
  ${If} ${RunningX64}
    SetRegView 64
    ; Unless /D= chose the folder.
    ${If} $INSTDIR == "$PROGRAMFILES\ifzvk"
      StrCpy $INSTDIR "$PROGRAMFILES64\ifzvk"
    ${EndIf}
  ${EndIf}
  ; An upgrade goes where the earlier version is, unless /D= says otherwise:
  ; its files are replaced there and its uninstall entry stays the one.
  ${If} $INSTDIR == "$PROGRAMFILES64\ifzvk"
  ${OrIf} $INSTDIR == "$PROGRAMFILES\ifzvk"
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\uninstall.exe"
      StrCpy $INSTDIR $0
    ${EndIf}
  ${EndIf}
  ; /SUSIEDIR=FOLDER ticks the Susie component for that viewer's folder,
  ; which must be there: a silent run stops before it installs anything.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/SUSIEDIR=" $1
  ${IfNot} ${Errors}
    StrCpy $SusieDir $1
    ${GetFileAttributes} "$SusieDir" "DIRECTORY" $0
    ${If} $0 != 1
      MessageBox MB_ICONSTOP "/SUSIEDIR: the viewer's folder $SusieDir does not exist." /SD IDOK
      SetErrorLevel 2
      Abort
    ${EndIf}
    !insertmacro SelectSection ${SecSusie}
  ${Else}
    ; An upgrade brings the copy an earlier setup put into a viewer's folder
    ; up to date too, rather than leave the old module there.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "SusieSph"
    ${If} $0 == ""
      ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "SusieSpi"
    ${EndIf}
    ${If} $0 != ""
      ${GetParent} "$0" $SusieDir
      ${GetFileAttributes} "$SusieDir" "DIRECTORY" $0
      ${If} $0 == 1
        !insertmacro SelectSection ${SecSusie}
      ${EndIf}
    ${EndIf}
  ${EndIf}
FunctionEnd

; A file in use waits for the next restart: the finish page says so (and
; offers the restart); a silent run exits with ERROR_SUCCESS_REBOOT_REQUIRED,
; never with 0 while an earlier file is still in place.
Function .onInstSuccess
  ${If} ${RebootFlag}
    SetErrorLevel 3010
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ${If} ${RunningX64}
    !insertmacro ForEachServer RemoveServer 64 x64
    RMDir /REBOOTOK "$INSTDIR\x64"
  ${EndIf}
  !insertmacro ForEachServer RemoveServer 32 x86
  RMDir /REBOOTOK "$INSTDIR\x86"
  ; The Susie modules that setup copied into a viewer's folder, exactly
  ; those files.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "SusieSpi"
  ${If} $0 != ""
    Delete /REBOOTOK "$0"
  ${EndIf}
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "SusieSph"
  ${If} $0 != ""
    Delete /REBOOTOK "$0"
  ${EndIf}
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete /REBOOTOK "$INSTDIR\ifzvk.spi"
  Delete /REBOOTOK "$INSTDIR\ifzvk.sph"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: a file someone put there stays.
  RMDir /REBOOTOK "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
