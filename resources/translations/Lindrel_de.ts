<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>InstallationPanel</name>
    <message>
        <source>Drag onto the disk to install</source>
        <translation>Zum Installieren auf das Volume ziehen</translation>
    </message>
    <message>
        <source>Accept the licence</source>
        <translation>Lizenz akzeptieren</translation>
    </message>
    <message>
        <source>Arrow from the package to the disk</source>
        <translation>Pfeil vom Paket zum Laufwerk</translation>
    </message>
</context>
<context>
    <name>Localizable</name>
    <message>
        <source>Finish</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>InstallTitle</source>
        <translatorcomment>Format: %@ is the product name shown in the window title.</translatorcomment>
        <translation>Installationsprogramm für %@</translation>
    </message>
    <message>
        <source>InfoMessage</source>
        <translation>Kreuzen Sie das Feld an, um die Lizenz zu akzeptieren. Ziehen Sie dann das Lindrel-Paket auf Ihr Startvolume oder klicken Sie auf „Installieren“.</translation>
    </message>
    <message>
        <source>MissingPackage</source>
        <translation>Setup.pkg nicht gefunden</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Installieren</translation>
    </message>
    <message>
        <source>AboutWrapper</source>
        <translation>Über Lindrel</translation>
    </message>
    <message>
        <source>InstallerLog</source>
        <translation>Installationsprotokoll</translation>
    </message>
    <message>
        <source>HideWrapper</source>
        <translation>Lindrel ausblenden</translation>
    </message>
    <message>
        <source>HideOthers</source>
        <translation>Andere ausblenden</translation>
    </message>
    <message>
        <source>ShowAll</source>
        <translation>Alle einblenden</translation>
    </message>
    <message>
        <source>QuitWrapper</source>
        <translation>Lindrel beenden</translation>
    </message>
    <message>
        <source>IAgreeTermsOfCorvane</source>
        <translation>Ich akzeptiere die Lizenzbedingungen von Corvane</translation>
    </message>
    <message>
        <source>TitleMessage</source>
        <translation>Ziehen Sie das Paket zum Installieren auf Ihr Startvolume</translation>
    </message>
    <message>
        <source>Intializing</source>
        <translation>Ihr System wird überprüft…</translation>
    </message>
    <message>
        <source>TermsOfService</source>
        <translation>Lizenzvertrag lesen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Jetzt nicht</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>License</source>
        <translation>Softwarelizenzvertrag</translation>
    </message>
    <message>
        <source>TSN54WarningMessage</source>
        <translation>Lindrel ist ein Plug-in für Tessarin 5 von Ostrel, das auf diesem Computer nicht installiert ist. Bitte installieren Sie zuerst Tessarin 5 und öffnen Sie danach dieses Installationsprogramm erneut.</translation>
    </message>
    <message>
        <source>DiskSpaceLowMessage</source>
        <translation>Auf Ihrem Startvolume ist nicht genügend Speicherplatz frei. Lindrel benötigt mindestens 2,0 GB. Bitte schaffen Sie Platz und öffnen Sie danach dieses Installationsprogramm erneut.</translation>
    </message>
    <message>
        <source>AvailableSpace</source>
        <translation>Verfügbar</translation>
    </message>
    <message>
        <source>ERROR_HW_MACHINE_MSG</source>
        <translation>Lindrel erfordert einen Computer mit einem Intel-kompatiblen Prozessor (x86) und kann deshalb auf diesem Computer nicht installiert werden.</translation>
    </message>
    <message>
        <source>PHASE_WriteFiles</source>
        <translation>Dateien werden geschrieben…</translation>
    </message>
    <message>
        <source>PHASE_RunScripts</source>
        <translation>Paketskripte werden ausgeführt…</translation>
    </message>
    <message>
        <source>PHASE_PrepareInstall</source>
        <translation>Installation wird vorbereitet…</translation>
    </message>
    <message>
        <source>PHASE_PrepareDisk</source>
        <translation>Volume wird vorbereitet…</translation>
    </message>
    <message>
        <source>PHASE_Wait</source>
        <translation>Warten, bis andere Installationen abgeschlossen sind…</translation>
    </message>
    <message>
        <source>PHASE_Configure</source>
        <translation>Installation wird konfiguriert…</translation>
    </message>
    <message>
        <source>PHASE_ValidatePkgs</source>
        <translation>Paket wird überprüft…</translation>
    </message>
    <message>
        <source>PHASE_RunInstallActions</source>
        <translation>Installationsaktionen werden ausgeführt…</translation>
    </message>
    <message>
        <source>PHASE_FinishInstall</source>
        <translation>Installation wird abgeschlossen…</translation>
    </message>
    <message>
        <source>Installing</source>
        <translatorcomment>Format: %@ is the product name.</translatorcomment>
        <translation>%@ wird installiert…</translation>
    </message>
    <message>
        <source>InstallFailed</source>
        <translation>Die Installation ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>InstallFailedSubResult</source>
        <translation>Lindrel konnte nicht installiert werden. Lassen Sie sich das Protokoll anzeigen, um die Ursache zu sehen, und versuchen Sie es dann erneut.</translation>
    </message>
    <message>
        <source>InstallSuccessful</source>
        <translation>Die Installation war erfolgreich</translation>
    </message>
    <message>
        <source>InstallSuccessfulSubResult</source>
        <translation>Lindrel ist installiert und einsatzbereit. Starten Sie Tessarin 5, um es zu verwenden.</translation>
    </message>
    <message>
        <source>NoticeInstallSuccessful</source>
        <translatorcomment>Desktop notice when the installation ends while the wizard is in the background. Format: %@ is the product name.</translatorcomment>
        <translation>%@ ist installiert</translation>
    </message>
    <message>
        <source>NoticeInstallFailed</source>
        <translatorcomment>Desktop notice when the installation ends while the wizard is in the background. Format: %@ is the product name.</translatorcomment>
        <translation>Die Installation von %@ ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>SaveLogFailedTitle</source>
        <translation>Das Protokoll konnte nicht gesichert werden</translation>
    </message>
    <message>
        <source>SaveLogFailedMessage</source>
        <translatorcomment>Format: the first %@ is the file chosen, the second the reason the system gave.</translatorcomment>
        <translation>Das Installationsprotokoll konnte nicht unter „%@“ gesichert werden: %@</translation>
    </message>
    <message>
        <source>LogSearching</source>
        <translatorcomment>Under the log text while a search may still find more lines.</translatorcomment>
        <translation>Suche läuft…</translation>
    </message>
    <message>
        <source>LogSearchFoundNothing</source>
        <translatorcomment>Under the log text once a search has looked at every line and found none.</translatorcomment>
        <translation>Keine Zeile enthält den Suchbegriff</translation>
    </message>
    <message>
        <source>PackageIconName</source>
        <translation>Lindrel-Installationspaket</translation>
    </message>
    <message>
        <source>AlertPictureName</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>StillWorking</source>
        <translatorcomment>Format: %@ is a number of seconds, counted in steps of ten.</translatorcomment>
        <translation>Seit %@ Sekunden kein Fortschritt – das Installationsprogramm läuft noch</translation>
    </message>
    <message>
        <source>TimeRemainingMinutes</source>
        <translatorcomment>Format: %@ is a whole number of minutes, 2 or more.</translatorcomment>
        <translation>Noch etwa %@ Minuten</translation>
    </message>
    <message>
        <source>TimeRemainingOneMinute</source>
        <translation>Noch etwa eine Minute</translation>
    </message>
    <message>
        <source>TimeRemainingLessThanAMinute</source>
        <translation>Noch weniger als eine Minute</translation>
    </message>
    <message>
        <source>FailureExitStatus</source>
        <translatorcomment>Format: %@ is the installer's exit status.</translatorcomment>
        <translation>Das Installationsprogramm wurde mit Status %@ beendet</translation>
    </message>
    <message>
        <source>FailureSignal</source>
        <translatorcomment>Format: %@ is the number of the signal that stopped the installer.</translatorcomment>
        <translation>Das Installationsprogramm wurde durch Signal %@ beendet</translation>
    </message>
    <message>
        <source>FailureLaunch</source>
        <translatorcomment>Format: %@ is the reason the system gave, in English.</translatorcomment>
        <translation>Das Installationsprogramm konnte nicht gestartet werden (Meldung des Systems: „%@“)</translation>
    </message>
    <message>
        <source>ShowLog</source>
        <translation>Protokoll anzeigen</translation>
    </message>
    <message>
        <source>FailureToolSaid</source>
        <translatorcomment>Format: %@ is the reason in the installer's own words, as it wrote it.</translatorcomment>
        <translation>Das Installationsprogramm meldete: „%@“</translation>
    </message>
    <message>
        <source>FailureReported</source>
        <translation>Das Installationsprogramm hat gemeldet, dass die Installation fehlgeschlagen ist</translation>
    </message>
    <message>
        <source>FailureUnknownEnd</source>
        <translation>Das Installationsprogramm wurde beendet; wie es endete, ließ sich nicht feststellen</translation>
    </message>
    <message>
        <source>FailureReadError</source>
        <translatorcomment>Format: %@ is the system's own message, in English; it stays last and marked as the system's.</translatorcomment>
        <translation>Der Fortschritt des Installationsprogramms konnte nicht gelesen werden (Meldung des Systems: „%@“)</translation>
    </message>
    <message>
        <source>FailureRights</source>
        <translatorcomment>Format: %@ is the system's own message, in English; it stays last and marked as the system's.</translatorcomment>
        <translation>Ohne Administratorrechte konnte das Installationsprogramm nicht gestartet werden (Meldung des Systems: „%@“)</translation>
    </message>
</context>
<context>
    <name>LogWindow</name>
    <message>
        <source>Installer Log</source>
        <translation>Installationsprotokoll</translation>
    </message>
    <message>
        <source>Log text</source>
        <translation>Protokolltext</translation>
    </message>
    <message>
        <source>Log Tools</source>
        <translation>Protokollwerkzeuge</translation>
    </message>
    <message>
        <source>Save…</source>
        <translation>Sichern…</translation>
    </message>
    <message>
        <source>Save the full log to a file</source>
        <translation>Das vollständige Protokoll in einer Datei sichern</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Search the log</source>
        <translation>Protokoll durchsuchen</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Lindrel</source>
        <translation>Lindrel</translation>
    </message>
    <message>
        <source>Lindrel can’t be installed on this computer.</source>
        <translation>Lindrel kann auf diesem Computer nicht installiert werden.</translation>
    </message>
    <message>
        <source>Installer Log</source>
        <translation>Installationsprotokoll</translation>
    </message>
    <message>
        <source>Ctrl+H</source>
        <translation>Ctrl+H</translation>
    </message>
    <message>
        <source>Ctrl+Alt+H</source>
        <translation>Ctrl+Alt+H</translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation>Ctrl+Q</translation>
    </message>
    <message>
        <source>Show Installer Log</source>
        <translation>Installationsprotokoll anzeigen</translation>
    </message>
    <message>
        <source>Ctrl+L</source>
        <translation>Ctrl+L</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Checking this computer</source>
        <translation>Dieser Computer wird geprüft</translation>
    </message>
</context>
<context>
    <name>QuitWarningSheet</name>
    <message>
        <source>Installation in Progress</source>
        <translation>Installation läuft</translation>
    </message>
    <message>
        <source>Lindrel is still installing.</source>
        <translation>Lindrel wird noch installiert.</translation>
    </message>
    <message>
        <source>Quitting now could leave the product partly installed. Please wait until the installation has finished, then quit.</source>
        <translation>Wenn Sie jetzt beenden, bleibt das Produkt möglicherweise nur teilweise installiert. Bitte warten Sie, bis die Installation abgeschlossen ist, und beenden Sie erst dann.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
</context>
<context>
    <name>LicensePanel</name>
    <message>
        <source>Licence agreement text</source>
        <translation>Text der Lizenzvereinbarung</translation>
    </message>
</context>
<context>
    <name>ProgressPanel</name>
    <message>
        <source>Lindrel installer package</source>
        <translation>Lindrel-Installationspaket</translation>
    </message>
    <message>
        <source>Installation progress</source>
        <translation>Installationsfortschritt</translation>
    </message>
</context>
<context>
    <name>ResultPanel</name>
    <message>
        <source>Installation result</source>
        <translation>Ergebnis der Installation</translation>
    </message>
</context>
</TS>
