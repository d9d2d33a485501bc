<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>InstallationPanel</name>
    <message>
        <source>Arrow from the package to the disk</source>
        <translation>Arrow from the package to the disk</translation>
    </message>
    <message>
        <source>Drag onto the disk to install</source>
        <translation>Drag onto the disk to install</translation>
    </message>
    <message>
        <source>Accept the licence</source>
        <translation>Accept the licence</translation>
    </message>
</context>
<context>
    <name>Localizable</name>
    <message>
        <source>Finish</source>
        <translation>Quit Installer</translation>
    </message>
    <message>
        <source>InstallTitle</source>
        <translatorcomment>Format: %@ is the product name shown in the window title.</translatorcomment>
        <translation>%@ Installer</translation>
    </message>
    <message>
        <source>InfoMessage</source>
        <translation>Tick the box to accept the licence, then drag the Lindrel package onto your start-up disk or click Install Now.</translation>
    </message>
    <message>
        <source>MissingPackage</source>
        <translation>Setup.pkg not found</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Install Now</translation>
    </message>
    <message>
        <source>AboutWrapper</source>
        <translation>About Lindrel</translation>
    </message>
    <message>
        <source>InstallerLog</source>
        <translation>Installer Log</translation>
    </message>
    <message>
        <source>HideWrapper</source>
        <translation>Hide Lindrel</translation>
    </message>
    <message>
        <source>HideOthers</source>
        <translation>Hide Others</translation>
    </message>
    <message>
        <source>ShowAll</source>
        <translation>Show All</translation>
    </message>
    <message>
        <source>QuitWrapper</source>
        <translation>Quit Lindrel</translation>
    </message>
    <message>
        <source>IAgreeTermsOfCorvane</source>
        <translation>I agree to Corvane’s licence terms</translation>
    </message>
    <message>
        <source>TitleMessage</source>
        <translation>Drag the package onto your start-up disk to install</translation>
    </message>
    <message>
        <source>Intializing</source>
        <translation>Checking your system…</translation>
    </message>
    <message>
        <source>TermsOfService</source>
        <translation>Read the Licence Agreement</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Not Now</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close Installer</translation>
    </message>
    <message>
        <source>License</source>
        <translation>Software Licence Agreement</translation>
    </message>
    <message>
        <source>TSN54WarningMessage</source>
        <translation>Lindrel is a plug-in for Tessarin 5 by Ostrel, which isn’t installed on this computer. Please install Tessarin 5 first, then open this installer again.</translation>
    </message>
    <message>
        <source>DiskSpaceLowMessage</source>
        <translation>There isn’t enough free space on your start-up disk. Lindrel needs at least 2.0 GB; please free up some space, then open this installer again.</translation>
    </message>
    <message>
        <source>AvailableSpace</source>
        <translation>Available</translation>
    </message>
    <message>
        <source>ERROR_HW_MACHINE_MSG</source>
        <translation>Lindrel requires a computer with an Intel-compatible (x86) processor, so it can’t be installed on this one.</translation>
    </message>
    <message>
        <source>PHASE_WriteFiles</source>
        <translation>Writing files…</translation>
    </message>
    <message>
        <source>PHASE_RunScripts</source>
        <translation>Running package scripts…</translation>
    </message>
    <message>
        <source>PHASE_PrepareInstall</source>
        <translation>Preparing for installation…</translation>
    </message>
    <message>
        <source>PHASE_PrepareDisk</source>
        <translation>Preparing the disk…</translation>
    </message>
    <message>
        <source>PHASE_Wait</source>
        <translation>Waiting for other installations to finish…</translation>
    </message>
    <message>
        <source>PHASE_Configure</source>
        <translation>Configuring the installation…</translation>
    </message>
    <message>
        <source>PHASE_ValidatePkgs</source>
        <translation>Validating the package…</translation>
    </message>
    <message>
        <source>PHASE_RunInstallActions</source>
        <translation>Running installer actions…</translation>
    </message>
    <message>
        <source>PHASE_FinishInstall</source>
        <translation>Finishing the installation…</translation>
    </message>
    <message>
        <source>Installing</source>
        <translatorcomment>Format: %@ is the product name.</translatorcomment>
        <translation>Installing %@…</translation>
    </message>
    <message>
        <source>InstallFailed</source>
        <translation>The installation failed</translation>
    </message>
    <message>
        <source>InstallFailedSubResult</source>
        <translation>Lindrel couldn’t be installed. Show the log to see what went wrong, then try again.</translation>
    </message>
    <message>
        <source>InstallSuccessful</source>
        <translation>The installation was successful</translation>
    </message>
    <message>
        <source>InstallSuccessfulSubResult</source>
        <translation>Lindrel is installed and ready. Start Tessarin 5 to begin using it.</translation>
    </message>
    <message>
        <source>NoticeInstallSuccessful</source>
        <translatorcomment>Desktop notice when the installation ends while the wizard is in the background. Format: %@ is the product name.</translatorcomment>
        <translation>%@ is installed</translation>
    </message>
    <message>
        <source>NoticeInstallFailed</source>
        <translatorcomment>Desktop notice when the installation ends while the wizard is in the background. Format: %@ is the product name.</translatorcomment>
        <translation>The installation of %@ failed</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Go Back</translation>
    </message>
    <message>
        <source>SaveLogFailedTitle</source>
        <translation>The log couldn’t be saved</translation>
    </message>
    <message>
        <source>SaveLogFailedMessage</source>
        <translatorcomment>Format: the first %@ is the file chosen, the second the reason the system gave.</translatorcomment>
        <translation>The installer log couldn’t be saved to “%@”: %@</translation>
    </message>
    <message>
        <source>LogSearching</source>
        <translatorcomment>Under the log text while a search may still find more lines.</translatorcomment>
        <translation>Searching…</translation>
    </message>
    <message>
        <source>LogSearchFoundNothing</source>
        <translatorcomment>Under the log text once a search has looked at every line and found none.</translatorcomment>
        <translation>No line contains the search term</translation>
    </message>
    <message>
        <source>PackageIconName</source>
        <translatorcomment>What a screen reader says for the package icon that the user drags onto the disk.</translatorcomment>
        <translation>Lindrel installer package</translation>
    </message>
    <message>
        <source>AlertPictureName</source>
        <translatorcomment>What a screen reader says for the picture of the alert on an unsupported processor.</translatorcomment>
        <translation>Error</translation>
    </message>
    <message>
        <source>StillWorking</source>
        <translatorcomment>Format: %@ is a number of seconds, counted in steps of ten.</translatorcomment>
        <translation>No progress for %@ seconds — the installer is still running</translation>
    </message>
    <message>
        <source>TimeRemainingMinutes</source>
        <translatorcomment>Format: %@ is a whole number of minutes, 2 or more.</translatorcomment>
        <translation>About %@ minutes remaining</translation>
    </message>
    <message>
        <source>TimeRemainingOneMinute</source>
        <translation>About a minute remaining</translation>
    </message>
    <message>
        <source>TimeRemainingLessThanAMinute</source>
        <translation>Less than a minute remaining</translation>
    </message>
    <message>
        <source>FailureExitStatus</source>
        <translatorcomment>Format: %@ is the installer's exit status.</translatorcomment>
        <translation>The installer ended with status %@</translation>
    </message>
    <message>
        <source>FailureSignal</source>
        <translatorcomment>Format: %@ is the number of the signal that stopped the installer.</translatorcomment>
        <translation>The installer was ended by signal %@</translation>
    </message>
    <message>
        <source>FailureLaunch</source>
        <translatorcomment>Format: %@ is the reason the system gave, in English.</translatorcomment>
        <translation>The installer could not be started (system message: “%@”)</translation>
    </message>
    <message>
        <source>ShowLog</source>
        <translation>Show Log</translation>
    </message>
    <message>
        <source>FailureToolSaid</source>
        <translatorcomment>Format: %@ is the reason in the installer's own words, as it wrote it.</translatorcomment>
        <translation>The installer said: “%@”</translation>
    </message>
    <message>
        <source>FailureReported</source>
        <translation>The installer reported that the installation failed</translation>
    </message>
    <message>
        <source>FailureUnknownEnd</source>
        <translation>The installer ended, but how it ended could not be learned</translation>
    </message>
    <message>
        <source>FailureReadError</source>
        <translatorcomment>Format: %@ is the system's own message, in English; it stays last and marked as the system's.</translatorcomment>
        <translation>The installer’s progress could not be read (system message: “%@”)</translation>
    </message>
    <message>
        <source>FailureRights</source>
        <translatorcomment>Format: %@ is the system's own message, in English; it stays last and marked as the system's.</translatorcomment>
        <translation>The installer could not be started without administrator rights (system message: “%@”)</translation>
    </message>
</context>
<context>
    <name>LogWindow</name>
    <message>
        <source>Installer Log</source>
        <translation>Installer Log</translation>
    </message>
    <message>
        <source>Log text</source>
        <translation>Log text</translation>
    </message>
    <message>
        <source>Log Tools</source>
        <translation>Log Tools</translation>
    </message>
    <message>
        <source>Save…</source>
        <translation>Save…</translation>
    </message>
    <message>
        <source>Save the full log to a file</source>
        <translation>Save the full log to a file</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Search the log</source>
        <translation>Search the log</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Checking this computer</source>
        <translation>Checking this computer</translation>
    </message>
    <message>
        <source>Lindrel</source>
        <translation>Lindrel</translation>
    </message>
    <message>
        <source>Lindrel can’t be installed on this computer.</source>
        <translation>Lindrel can’t be installed on this computer.</translation>
    </message>
    <message>
        <source>Installer Log</source>
        <translation>Installer Log</translation>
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
        <translation>Show Installer Log</translation>
    </message>
    <message>
        <source>Ctrl+L</source>
        <translation>Ctrl+L</translation>
    </message>
</context>
<context>
    <name>LicensePanel</name>
    <message>
        <source>Licence agreement text</source>
        <translation>Licence agreement text</translation>
    </message>
</context>
<context>
    <name>ProgressPanel</name>
    <message>
        <source>Lindrel installer package</source>
        <translation>Lindrel installer package</translation>
    </message>
    <message>
        <source>Installation progress</source>
        <translation>Installation progress</translation>
    </message>
</context>
<context>
    <name>QuitWarningSheet</name>
    <message>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Installation in Progress</source>
        <translation>Installation in Progress</translation>
    </message>
    <message>
        <source>Lindrel is still installing.</source>
        <translation>Lindrel is still installing.</translation>
    </message>
    <message>
        <source>Quitting now could leave the product partly installed. Please wait until the installation has finished, then quit.</source>
        <translation>Quitting now could leave the product partly installed. Please wait until the installation has finished, then quit.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>ResultPanel</name>
    <message>
        <source>Installation result</source>
        <translation>Installation result</translation>
    </message>
</context>
</TS>
