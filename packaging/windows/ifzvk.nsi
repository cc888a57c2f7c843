; The Windows setup program, ifzvk-VERSION-setup.exe (scripts/windows-installer.sh
; runs makensis on it). One elevation prompt; it installs into Program Files
; the Susie modules, README.txt and LICENSE.txt, and the Explorer thumbnail handler (and
; the WIC decoder, where the build made it) of each bitness that Windows
; runs, registers them machine-wide with the regsvr32 of their own bitness
; and writes the entry of Apps & features. Its uninstaller unregisters and
; removes exactly that. /S runs either silently.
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

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${FILES}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; Susie viewers load modules only from their own plug-in folder: the last
; page says so and opens the folder that holds them.
!define MUI_FINISHPAGE_TITLE "zorvik plugin ${VERSION} is installed"
!define MUI_FINISHPAGE_TEXT "Windows Explorer now shows the preview picture of zorvik documents (*.zvk) as their thumbnail (medium icons or larger).$\r$\n$\r$\nImage viewers that use Susie plug-ins load them only from their own plug-in folder: copy ifzvk.spi (32-bit viewers) or ifzvk.sph (64-bit viewers) from the install folder into it. README.txt there tells more."
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Open the folder with ifzvk.spi and ifzvk.sph"
!define MUI_FINISHPAGE_RUN_FUNCTION OpenInstallFolder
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

!macro InstallServer BITS FOLDER DLL
  SetOutPath "$INSTDIR\${FOLDER}"
  File "${FILES}\${FOLDER}\${DLL}"
  !insertmacro Regsvr32 ${BITS} "" "$INSTDIR\${FOLDER}\${DLL}" FailSetup
!macroend

!macro RemoveServer BITS FOLDER DLL
  !insertmacro Regsvr32 ${BITS} /u "$INSTDIR\${FOLDER}\${DLL}" NoteFailure
  ; Explorer may have the handler loaded: then it goes at the next restart.
  Delete /REBOOTOK "$INSTDIR\${FOLDER}\${DLL}"
!macroend

Function .onInit
  ${If} ${RunningX64}
    SetRegView 64
    StrCpy $INSTDIR "$PROGRAMFILES64\ifzvk"
  ${EndIf}
FunctionEnd

Function un.onInit
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

Section "zorvik plugin"
  SetOutPath "$INSTDIR"
  File "${FILES}\README.txt"
  File "${FILES}\LICENSE.txt"
  File "${FILES}\ifzvk.spi"
  File "${FILES}\ifzvk.sph"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The uninstall entry first, so that a failed registration below can still
  ; be undone from Apps & features.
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

Section "Uninstall"
  ${If} ${RunningX64}
    !insertmacro ForEachServer RemoveServer 64 x64
    RMDir "$INSTDIR\x64"
  ${EndIf}
  !insertmacro ForEachServer RemoveServer 32 x86
  RMDir "$INSTDIR\x86"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\ifzvk.spi"
  Delete "$INSTDIR\ifzvk.sph"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: a file someone put there stays.
  RMDir /REBOOTOK "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
