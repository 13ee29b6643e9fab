; The Windows installer of Dovrenna, built with NSIS 3 (Debian's makensis) by make-installer.sh:
;   makensis -DVERSION=1.0.0 -DPROGRAM_DIR=<folder with the .exe and notif-logo.png>
;            -DICON=<icon.ico> -DWELCOME_BITMAP=<welcome.bmp> -DUNWELCOME_BITMAP=<unwelcome.bmp>
;            -DOUTFILE=<setup.exe> -DTOAST_ACTIVATOR_CLSID=<{GUID}> [-DWEBVIEW2_LOADER=<WebView2Loader.dll>]
;            [-DSIGN=<sign.sh> -DSIGNED_PLUGINS=<folder>] installer.nsi
; WEBVIEW2_LOADER: Microsoft's x64 loader, installed beside the program (which prefers it to finding
; the runtime itself). SIGN: a command that signs the file it is given in place; the uninstaller is
; signed before it is packed into the installer, and the installer once it is written. SIGNED_PLUGINS:
; a folder with signed copies of NSIS's amd64-unicode plug-in DLLs, required with SIGN: the installer
; and the uninstaller extract the plug-ins they call to a temporary folder and load them from there,
; where Smart App Control and application-control policies refuse an unsigned DLL.
; TOAST_ACTIVATOR_CLSID: the GUID that the shortcuts carry as their toast activator (see
; SetShortcutAppId), from desktop/kelto.conf.json.
; The two bitmaps (164x314, 24-bit) are the game's side pictures for the welcome and finish pages of
; the installer and of the uninstaller, drawn at build time by desktop/icons/make-icons.py.
; A per-user install: no administrator rights, the program in %LOCALAPPDATA%\Programs\Dovrenna, a
; Start-menu shortcut (and a desktop one on request: the component, or /DESKTOP on the command line),
; and an entry in the current user's list of installed programs. /S installs without a window.
; The uninstaller takes all of it away, with the toast identity and the URI scheme's handler that the
; program writes, and leaves the player's web profile (%LOCALAPPDATA%\pl.kestrelgames.dovrenna:
; sign-in, settings).
; Reference: https://nsis.sourceforge.io/Docs/

; A 64-bit installer for the 64-bit program (Debian's NSIS ships the amd64-unicode stubs and plugins).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!ifdef SIGN
  !ifndef SIGNED_PLUGINS
    !error "A signed installer needs signed plug-ins: -DSIGNED_PLUGINS=<folder>"
  !endif
!endif
; Before any include: the headers call plug-ins (MUI2's pages nsDialogs, COM.nsh System), and a
; plug-in is taken from the folder where makensis first finds it.
!ifdef SIGNED_PLUGINS
  !addplugindir /amd64-unicode "${SIGNED_PLUGINS}"
!endif
!ifndef TOAST_ACTIVATOR_CLSID
  !error "Name the shortcuts' toast activator: -DTOAST_ACTIVATOR_CLSID={GUID}"
!endif

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Win\COM.nsh"
!include "Win\Propkey.nsh"

!define PRODUCT "Dovrenna"
!define IDENTIFIER "pl.kestrelgames.dovrenna"
!define PUBLISHER "Kestrel Games"
!define EXE "dovrenna-desktop.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
; Written by the program itself at every start, for its notifications.
!define TOAST_KEY "Software\Classes\AppUserModelId\${IDENTIFIER}"
; The Evergreen WebView2 runtime's client key (per machine in the 32-bit view, or per user).
!define WEBVIEW2_CLIENT_KEY "Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"
; The handler of the URI scheme that the program's notifications open when clicked (protocol
; activation; the program writes the same values at every start). Values as "Registering an
; Application to a URI Scheme" lays them out:
; https://learn.microsoft.com/previous-versions/windows/internet-explorer/ie-developer/platform-apis/aa767914(v=vs.85)
!define SCHEME_KEY "Software\Classes\${IDENTIFIER}"
!define LOADER "WebView2Loader.dll"
; The running program holds this mutex (see the Windows backend's single instance).
!define INSTANCE_MUTEX "Local\${IDENTIFIER}.single-instance"

!ifndef WELCOME_BITMAP | UNWELCOME_BITMAP
  !error "Name the side pictures: -DWELCOME_BITMAP=<welcome.bmp> -DUNWELCOME_BITMAP=<unwelcome.bmp>"
!endif

!ifdef SIGN
  ; "%1" is the file just written; a signing that fails fails the build.
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif

Name "${PRODUCT}"
Caption "Instalator gry ${PRODUCT}"
UninstallCaption "Deinstalator gry ${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PUBLISHER}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1045 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1045 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1045 "FileDescription" "Instalator gry ${PRODUCT}"
VIAddVersionKey /LANG=1045 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1045 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1045 "LegalCopyright" "© ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WELCOME_BITMAP}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${UNWELCOME_BITMAP}"
!define MUI_ABORTWARNING
!define MUI_ABORTWARNING_TEXT "Czy na pewno chcesz przerwać instalację gry ${PRODUCT}?"
!define MUI_UNABORTWARNING
!define MUI_UNABORTWARNING_TEXT "Czy na pewno chcesz przerwać odinstalowywanie gry ${PRODUCT}?"

; The stock Polish texts put the bare product name where Polish declines a noun ("zainstalować
; Dovrenna"); every page text that names the game is our own, with "gra" doing the declining. Texts
; that name nothing (buttons, "Instalacja", "Zakończono instalację") stay NSIS's.
!define MUI_WELCOMEPAGE_TITLE "Witamy w instalatorze gry ${PRODUCT}"
!define MUI_WELCOMEPAGE_TEXT "Instalator pomoże Ci zainstalować grę ${PRODUCT} na tym komputerze. Nie są do tego potrzebne uprawnienia administratora.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME

!define MUI_PAGE_HEADER_TEXT "Wybierz, co zainstalować"
!define MUI_PAGE_HEADER_SUBTEXT "Zaznacz elementy gry ${PRODUCT}, które chcesz zainstalować."
!define MUI_COMPONENTSPAGE_TEXT_TOP "Zaznacz to, co chcesz zainstalować, i odznacz resztę. $_CLICK"
!define MUI_COMPONENTSPAGE_TEXT_COMPLIST "Elementy do zainstalowania:"
!define MUI_COMPONENTSPAGE_TEXT_DESCRIPTION_INFO "Wskaż element myszą, aby zobaczyć jego opis."
!insertmacro MUI_PAGE_COMPONENTS

!define MUI_PAGE_HEADER_TEXT "Wybierz miejsce instalacji"
!define MUI_PAGE_HEADER_SUBTEXT "Wybierz folder, w którym ma zostać zainstalowana gra ${PRODUCT}."
!define MUI_DIRECTORYPAGE_TEXT_TOP "Instalator zainstaluje grę ${PRODUCT} w podanym niżej folderze. Aby wybrać inny, kliknij przycisk 'Przeglądaj...'. $_CLICK"
!insertmacro MUI_PAGE_DIRECTORY

!define MUI_PAGE_HEADER_SUBTEXT "Proszę czekać, trwa instalacja gry ${PRODUCT}."
!insertmacro MUI_PAGE_INSTFILES

!define MUI_FINISHPAGE_TITLE "Gra ${PRODUCT} jest zainstalowana"
!define MUI_FINISHPAGE_TEXT "Gra ${PRODUCT} została zainstalowana na tym komputerze. Znajdziesz ją w menu Start.$\r$\n$\r$\nKliknij przycisk 'Zakończ', aby zamknąć instalator."
!define MUI_FINISHPAGE_TEXT_REBOOT "Aby dokończyć instalację gry ${PRODUCT}, trzeba ponownie uruchomić komputer. Czy chcesz zrobić to teraz?"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "&Uruchom grę ${PRODUCT}"
!insertmacro MUI_PAGE_FINISH

!define MUI_WELCOMEPAGE_TITLE "Odinstalowanie gry ${PRODUCT}"
!define MUI_WELCOMEPAGE_TEXT "Deinstalator usunie grę ${PRODUCT} z tego komputera: program, jego skróty i wpis na liście zainstalowanych programów. Ustawienia gry i zapamiętane logowanie zostaną na komputerze na wypadek ponownej instalacji.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_UNPAGE_WELCOME

!define MUI_PAGE_HEADER_TEXT "Odinstaluj grę ${PRODUCT}"
!define MUI_PAGE_HEADER_SUBTEXT "Usuń grę ${PRODUCT} z tego komputera."
!define MUI_UNCONFIRMPAGE_TEXT_TOP "Gra ${PRODUCT} zostanie odinstalowana z poniższego folderu. $_CLICK"
!insertmacro MUI_UNPAGE_CONFIRM

!define MUI_PAGE_HEADER_SUBTEXT "Proszę czekać, trwa odinstalowywanie gry ${PRODUCT}."
!insertmacro MUI_UNPAGE_INSTFILES

!define MUI_FINISHPAGE_TITLE "Gra ${PRODUCT} została odinstalowana"
!define MUI_FINISHPAGE_TEXT "Gra ${PRODUCT} została usunięta z tego komputera.$\r$\n$\r$\nKliknij przycisk 'Zakończ', aby zamknąć deinstalator."
!define MUI_FINISHPAGE_TEXT_REBOOT "Aby dokończyć odinstalowanie gry ${PRODUCT}, trzeba ponownie uruchomić komputer. Czy chcesz zrobić to teraz?"
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "Polish"

; The folder browser's prompt is a language-file text of NSIS's own, which the directory page's
; defines do not reach.
LangString ^DirBrowseText ${LANG_POLISH} "Wybierz folder, w którym ma zostać zainstalowana gra ${PRODUCT}:"

; Files of a running program cannot be replaced or removed: the player closes the game first.
!macro RequireProgramClosed
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${INSTANCE_MUTEX}") p.r0'
    ${If} $0 P= 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Gra ${PRODUCT} jest uruchomiona. Zamknij ją i wybierz „Ponów”." /SD IDCANCEL IDRETRY +2
    Abort
  ${Loop}
!macroend

; Both shortcuts carry the program's AppUserModelID: Windows shows the program's notifications only
; for an identifier that a Start-menu shortcut carries
; (https://learn.microsoft.com/windows/win32/shell/enable-desktop-toast-with-appusermodelid), and the
; taskbar groups a window under the shortcut that started it only when their identifiers match (the
; program sets the same one on itself).
; They also carry System.AppUserModel.ToastActivatorCLSID, a fixed GUID of ours with no COM server
; behind it: "Toast notifications from desktop apps" lists this "No COM / Stub CLSID" option for an
; unpackaged program, with which the notification centre keeps the program's toasts once they time
; out, and a click there takes the protocol activation that every toast of ours asks for
; (https://learn.microsoft.com/windows/apps/design/shell/tiles-and-notifications/toast-desktop-apps).
; Set through IShellLinkW, IPersistFile and IPropertyStore with NSIS's own COM helpers; SetValue takes
; each PROPVARIANT as an [in] argument, so the buffers stay ours to free.
!macro SetShortcutAppId LINK
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} r0 ""
  ${If} $0 P<> 0
    ${IUnknown::QueryInterface} $0 '("${IID_IPersistFile}",.r1)'
    ${If} $1 P<> 0
      ${IPersistFile::Load} $1 '("${LINK}",${STGM_READWRITE})'
      ${IUnknown::QueryInterface} $0 '("${IID_IPropertyStore}",.r2)'
      ${If} $2 P<> 0
        System::Call '*(&w64 "${IDENTIFIER}")p.r5'
        System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID})p.r3'
        System::Call '*${SYSSTRUCT_PROPVARIANT}(${VT_LPWSTR},,p r5)p.r4'
        ${IPropertyStore::SetValue} $2 '($3,$4)'
        System::Call '*(&g16 "${TOAST_ACTIVATOR_CLSID}")p.r6'
        System::Call '*$3${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ToastActivatorCLSID})'
        System::Call '*$4${SYSSTRUCT_PROPVARIANT}(${VT_CLSID},,p r6)'
        ${IPropertyStore::SetValue} $2 '($3,$4)'
        ${IPropertyStore::Commit} $2 ""
        System::Free $3
        System::Free $4
        System::Free $5
        System::Free $6
        ${IUnknown::Release} $2 ""
        ${IPersistFile::Save} $1 '("${LINK}",1)'
      ${EndIf}
      ${IUnknown::Release} $1 ""
    ${EndIf}
    ${IUnknown::Release} $0 ""
  ${EndIf}
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
!macroend

Section "${PRODUCT}" SectionProgram
  SectionIn RO
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${PROGRAM_DIR}/${EXE}"
  File "${PROGRAM_DIR}/notif-logo.png"
!ifdef WEBVIEW2_LOADER
  File "/oname=${LOADER}" "${WEBVIEW2_LOADER}"
!else
  ; One that an earlier install brought would still be preferred to the runtime's own discovery.
  Delete "$INSTDIR\${LOADER}"
!endif
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  !insertmacro SetShortcutAppId "$SMPROGRAMS\${PRODUCT}.lnk"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr HKCU "${SCHEME_KEY}" "" "URL:${PRODUCT}"
  WriteRegStr HKCU "${SCHEME_KEY}" "URL Protocol" ""
  WriteRegStr HKCU "${SCHEME_KEY}\DefaultIcon" "" '"$INSTDIR\${EXE}",0'
  WriteRegStr HKCU "${SCHEME_KEY}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'

  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In kilobytes, as the list of installed programs reads it.
  ${GetSize} "$INSTDIR" "/S=0K /G=0" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  Call TellAboutWebView2
SectionEnd

Section /o "Skrót na pulpicie" SectionDesktop
  SetShellVarContext current
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\${EXE}" 0
  !insertmacro SetShortcutAppId "$DESKTOP\${PRODUCT}.lnk"
SectionEnd

LangString DESC_Program ${LANG_POLISH} "Gra ${PRODUCT} ze skrótem w menu Start."
LangString DESC_Desktop ${LANG_POLISH} "Skrót do gry na pulpicie."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionProgram} $(DESC_Program)
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionDesktop} $(DESC_Desktop)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; The game needs the Microsoft Edge WebView2 runtime, which cannot be shipped here: when none is
; registered (per machine, in the 32-bit view, or per user), the player learns where to get it.
Function TellAboutWebView2
  SetRegView 32
  ReadRegStr $0 HKLM "${WEBVIEW2_CLIENT_KEY}" "pv"
  SetRegView lastused
  ReadRegStr $1 HKCU "${WEBVIEW2_CLIENT_KEY}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ${If} $1 == ""
    ${OrIf} $1 == "0.0.0.0"
      DetailPrint "Brak środowiska Microsoft Edge WebView2: ${WEBVIEW2_PAGE}"
      MessageBox MB_YESNO|MB_ICONINFORMATION "Gra ${PRODUCT} potrzebuje środowiska Microsoft Edge WebView2, którego na tym komputerze nie ma.$\r$\n$\r$\nPobierz je bezpłatnie ze strony firmy Microsoft:$\r$\n${WEBVIEW2_PAGE}$\r$\n$\r$\nOtworzyć tę stronę teraz?" /SD IDNO IDNO +2
      ExecShell "open" "${WEBVIEW2_PAGE}"
    ${EndIf}
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext current
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/DESKTOP" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SectionDesktop}
  ${EndIf}
  !insertmacro RequireProgramClosed
FunctionEnd

Function un.onInit
  SetShellVarContext current
  !insertmacro RequireProgramClosed
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\notif-logo.png"
  Delete "$INSTDIR\${LOADER}"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "${TOAST_KEY}"
  DeleteRegKey HKCU "${SCHEME_KEY}"
SectionEnd
