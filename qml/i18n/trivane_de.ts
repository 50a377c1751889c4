<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>HistoryFileView</name>
    <message>
        <source>File Name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>File Size</source>
        <translation>Dateigröße</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>%1 is no longer there: it was moved or deleted.</source>
        <translation>%1 ist nicht mehr da: Die Datei wurde verschoben oder gelöscht.</translation>
    </message>
    <message>
        <source>File not found</source>
        <translation>Datei nicht gefunden</translation>
    </message>
    <message>
        <source>Files of this transfer</source>
        <translation>Dateien dieser Übertragung</translation>
    </message>
</context>
<context>
    <name>HistoryView</name>
    <message>
        <source>To: %1 / %2</source>
        <translation>An: %1 / %2</translation>
    </message>
    <message>
        <source>The files of key %1 are still online until %2. Delete them from the service and this record?</source>
        <translation>Die Dateien zum Schlüssel %1 sind noch bis %2 online. Sollen sie beim Dienst und dieser Eintrag gelöscht werden?</translation>
    </message>
    <message>
        <source>Delete upload</source>
        <translation>Upload löschen</translation>
    </message>
    <message>
        <source>The files of key %1 could not be deleted from the service; the record is kept. Try again later.</source>
        <translation>Die Dateien zum Schlüssel %1 konnten beim Dienst nicht gelöscht werden; der Eintrag bleibt. Bitte später erneut versuchen.</translation>
    </message>
    <message>
        <source>Send/Receive</source>
        <translation>Senden/Empfangen</translation>
    </message>
    <message>
        <source>My Devices</source>
        <translation>Meine Geräte</translation>
    </message>
    <message>
        <source>No transfers yet. Files you send and receive are listed here.</source>
        <translation>Noch keine Übertragungen. Gesendete und empfangene Dateien stehen hier.</translation>
    </message>
    <message>
        <source>No transfers of this kind.</source>
        <translation>Keine Übertragungen dieser Art.</translation>
    </message>
    <message>
        <source>Key: %1</source>
        <translation>Schlüssel: %1</translation>
    </message>
    <message>
        <source>Expiration Time: %1</source>
        <translation>Ablauf: %1</translation>
    </message>
    <message>
        <source>View file list (%1 files)</source>
        <translation>Dateiliste (%1 Dateien)</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>Ordner öffnen</translation>
    </message>
    <message>
        <source>Copy Key</source>
        <translation>Schlüssel kopieren</translation>
    </message>
    <message>
        <source>Copy Link</source>
        <translation>Link kopieren</translation>
    </message>
</context>
<context>
    <name>LoginView</name>
    <message>
        <source>Input your email id</source>
        <translation>Bitte E-Mail-Adresse eingeben</translation>
    </message>
    <message>
        <source>Input your password</source>
        <translation>Bitte Passwort eingeben</translation>
    </message>
    <message>
        <source>Password must be at least 8 characters long</source>
        <translation>Das Passwort braucht mindestens 8 Zeichen</translation>
    </message>
    <message>
        <source>Wrong email or password</source>
        <translation>E-Mail-Adresse oder Passwort falsch</translation>
    </message>
    <message>
        <source>Server Error! Please try again</source>
        <translation>Serverfehler! Bitte erneut versuchen</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Email Address</source>
        <translation>E-Mail-Adresse</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Remember Account</source>
        <translation>Konto merken</translation>
    </message>
    <message>
        <source>Forgot Password?</source>
        <translation>Passwort vergessen?</translation>
    </message>
</context>
<context>
    <name>MyDevicesTransferView</name>
    <message>
        <source>To: %1 / %2</source>
        <translation>An: %1 / %2</translation>
    </message>
    <message>
        <source>From: %1 / %2</source>
        <translation>Von: %1 / %2</translation>
    </message>
    <message>
        <source>All Files</source>
        <translation>Alle Dateien</translation>
    </message>
    <message>
        <source>Upload Files</source>
        <translation>Hochladen</translation>
    </message>
    <message>
        <source>Get Files</source>
        <translation>Abrufen</translation>
    </message>
    <message>
        <source>View file list (%1 files)</source>
        <translation>Dateiliste (%1 Dateien)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>Ordner öffnen</translation>
    </message>
</context>
<context>
    <name>MyDevicesView</name>
    <message>
        <source>Please select a remote device</source>
        <translation>Bitte ein entferntes Gerät wählen</translation>
    </message>
    <message>
        <source>No other device of this account yet. To add one, sign in with this account on that device: in Trivane, or with &quot;trivane-cli login&quot; and then &quot;trivane-cli listen&quot; in a terminal there.</source>
        <translation>Noch kein anderes Gerät in diesem Konto. Um eines hinzuzufügen, dort mit diesem Konto anmelden: in Trivane oder in einem Terminal mit „trivane-cli login“ und dann „trivane-cli listen“.</translation>
    </message>
    <message>
        <source>Please select local files to upload</source>
        <translation>Bitte lokale Dateien zum Hochladen wählen</translation>
    </message>
    <message>
        <source>Please select remote files to download</source>
        <translation>Bitte entfernte Dateien zum Herunterladen wählen</translation>
    </message>
    <message>
        <source>My Devices</source>
        <translation>Meine Geräte</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>The folder could not be listed: the device did not answer. Check that it is on and signed in, then refresh.</source>
        <translation>Der Ordner konnte nicht gelesen werden: Das Gerät hat nicht geantwortet. Prüfen Sie, ob es eingeschaltet und angemeldet ist, und aktualisieren Sie dann.</translation>
    </message>
    <message>
        <source>Upload Files</source>
        <translation>Hochladen</translation>
    </message>
    <message>
        <source>Get Files</source>
        <translation>Abrufen</translation>
    </message>
    <message>
        <source>Local Directory</source>
        <translation>Lokaler Ordner</translation>
    </message>
    <message>
        <source>Choose the local folder</source>
        <translation>Lokalen Ordner wählen</translation>
    </message>
    <message>
        <source>Upload Files : %1/%2</source>
        <translation>Hochladen: %1/%2</translation>
    </message>
    <message>
        <source>Get Files : %1/%2</source>
        <translation>Abrufen: %1/%2</translation>
    </message>
    <message>
        <source>View Details</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Please choose a directory</source>
        <translation>Bitte einen Ordner wählen</translation>
    </message>
    <message>
        <source>Files on the other device</source>
        <translation>Dateien auf dem anderen Gerät</translation>
    </message>
    <message>
        <source>Files on this device</source>
        <translation>Dateien auf diesem Gerät</translation>
    </message>
</context>
<context>
    <name>NavigationView</name>
    <message>
        <source>Device name :</source>
        <translation>Gerätename:</translation>
    </message>
    <message>
        <source>Send/Receive</source>
        <translation>Senden/Empfangen</translation>
    </message>
    <message>
        <source>My Devices</source>
        <translation>Meine Geräte</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Verlauf</translation>
    </message>
    <message>
        <source>Feedback</source>
        <translation>Feedback</translation>
    </message>
</context>
<context>
    <name>ProgressView</name>
    <message>
        <source>Done: the files are stored for 24 hours.</source>
        <translation>Fertig: Die Dateien werden 24 Stunden lang bereitgehalten.</translation>
    </message>
    <message>
        <source>Done: every file was sent.</source>
        <translation>Fertig: Alle Dateien wurden gesendet.</translation>
    </message>
    <message>
        <source>Done: every file was received.</source>
        <translation>Fertig: Alle Dateien wurden empfangen.</translation>
    </message>
    <message>
        <source>Cancelled: the transfer was stopped before it ended.</source>
        <translation>Abgebrochen: Die Übertragung wurde vor ihrem Ende gestoppt.</translation>
    </message>
    <message>
        <source>Failed: these names were refused: %1</source>
        <translation>Fehlgeschlagen: Diese Namen wurden abgelehnt: %1</translation>
    </message>
    <message>
        <source>Failed: the key is wrong or has expired.</source>
        <translation>Fehlgeschlagen: Der Schlüssel ist falsch oder abgelaufen.</translation>
    </message>
    <message>
        <source>Failed: the disk is full. Free some space and receive the key again.</source>
        <translation>Fehlgeschlagen: Der Datenträger ist voll. Schaffen Sie Platz und empfangen Sie den Schlüssel erneut.</translation>
    </message>
    <message>
        <source>Failed: the download folder cannot be written. Choose another one in the settings.</source>
        <translation>Fehlgeschlagen: In den Download-Ordner kann nicht geschrieben werden. Wählen Sie in den Einstellungen einen anderen.</translation>
    </message>
    <message>
        <source>Failed: the service cannot be reached. Check the network and try again.</source>
        <translation>Fehlgeschlagen: Der Dienst ist nicht erreichbar. Prüfen Sie das Netzwerk und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Failed: the service gave an answer this program does not understand.</source>
        <translation>Fehlgeschlagen: Der Dienst gab eine Antwort, die dieses Programm nicht versteht.</translation>
    </message>
    <message>
        <source>Failed: the service refused this device. Try again in a moment.</source>
        <translation>Fehlgeschlagen: Der Dienst hat dieses Gerät abgewiesen. Versuchen Sie es gleich noch einmal.</translation>
    </message>
    <message>
        <source>Failed: a file to send could not be read.</source>
        <translation>Fehlgeschlagen: Eine zu sendende Datei konnte nicht gelesen werden.</translation>
    </message>
    <message>
        <source>Failed: the service gave no key for these files.</source>
        <translation>Fehlgeschlagen: Der Dienst hat für diese Dateien keinen Schlüssel vergeben.</translation>
    </message>
    <message>
        <source>Failed: the other device went away before the transfer ended.</source>
        <translation>Fehlgeschlagen: Das andere Gerät war vor dem Ende der Übertragung verschwunden.</translation>
    </message>
    <message>
        <source>Connection lost, waiting for the other device, try %1 of %2</source>
        <translation>Verbindung verloren, warte auf das andere Gerät, Versuch %1 von %2</translation>
    </message>
    <message>
        <source>%1/s, %2 left</source>
        <translation>%1/s, noch %2</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Do you really want to cancel this transmission?</source>
        <translation>Möchten Sie diese Übertragung wirklich abbrechen?</translation>
    </message>
    <message>
        <source>Save 24hr</source>
        <translation>24 Std. speichern</translation>
    </message>
    <message>
        <source>Send Files</source>
        <translation>Dateien senden</translation>
    </message>
    <message>
        <source>Receive Files</source>
        <translation>Dateien empfangen</translation>
    </message>
    <message>
        <source>URL : %1</source>
        <translation>URL: %1</translation>
    </message>
    <message>
        <source>EXP : %1</source>
        <translation>Ablauf: %1</translation>
    </message>
    <message>
        <source>Copy Key</source>
        <translation>Schlüssel kopieren</translation>
    </message>
    <message>
        <source>Copy Link</source>
        <translation>Link kopieren</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Go Main</source>
        <translation>Zum Start</translation>
    </message>
    <message>
        <source>Go History</source>
        <translation>Zum Verlauf</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>Ordner öffnen</translation>
    </message>
    <message>
        <source>Failed: too many files: %1, the service accepts at most %2</source>
        <translation>Fehlgeschlagen: zu viele Dateien: %1, der Dienst nimmt höchstens %2 an</translation>
    </message>
    <message>
        <source>Files in this transfer</source>
        <translation>Dateien dieser Übertragung</translation>
    </message>
</context>
<context>
    <name>ReceiveView</name>
    <message>
        <source>Receive</source>
        <translation>Empfangen</translation>
    </message>
    <message>
        <source>Invalid Key</source>
        <translation>Ungültiger Schlüssel</translation>
    </message>
    <message>
        <source>Input key</source>
        <translation>Schlüssel eingeben</translation>
    </message>
    <message>
        <source>Key to receive</source>
        <translation>Zu empfangender Schlüssel</translation>
    </message>
</context>
<context>
    <name>RegisterView</name>
    <message>
        <source>Input your email id</source>
        <translation>Bitte E-Mail-Adresse eingeben</translation>
    </message>
    <message>
        <source>Invalid email format</source>
        <translation>Ungültige E-Mail-Adresse</translation>
    </message>
    <message>
        <source>Input your password</source>
        <translation>Bitte Passwort eingeben</translation>
    </message>
    <message>
        <source>Password must be at least 8 characters long</source>
        <translation>Das Passwort braucht mindestens 8 Zeichen</translation>
    </message>
    <message>
        <source>Passwords are different</source>
        <translation>Die Passwörter sind verschieden</translation>
    </message>
    <message>
        <source>Already existing email</source>
        <translation>E-Mail-Adresse bereits registriert</translation>
    </message>
    <message>
        <source>Failed to register. Please try again</source>
        <translation>Registrierung fehlgeschlagen. Bitte erneut versuchen</translation>
    </message>
    <message>
        <source>Register</source>
        <translation>Registrieren</translation>
    </message>
    <message>
        <source>Registered</source>
        <translation>Registriert</translation>
    </message>
    <message>
        <source>You have successfully registered</source>
        <translation>Sie haben sich erfolgreich registriert</translation>
    </message>
    <message>
        <source>Email Address</source>
        <translation>E-Mail-Adresse</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Confirmation Password</source>
        <translation>Passwort bestätigen</translation>
    </message>
    <message>
        <source>Sign up</source>
        <translation>Registrieren</translation>
    </message>
</context>
<context>
    <name>SearchView</name>
    <message>
        <source>Sending the key to %1...</source>
        <translation>Schlüssel wird an %1 gesendet...</translation>
    </message>
    <message>
        <source>The key was sent to %1.</source>
        <translation>Der Schlüssel wurde an %1 gesendet.</translation>
    </message>
    <message>
        <source>The key could not be sent to %1.</source>
        <translation>Der Schlüssel konnte nicht an %1 gesendet werden.</translation>
    </message>
    <message>
        <source>Send Key</source>
        <translation>Schlüssel senden</translation>
    </message>
    <message>
        <source>Do you really want to send the key(%1) to (%2)?</source>
        <translation>Möchten Sie den Schlüssel (%1) wirklich an (%2) senden?</translation>
    </message>
    <message>
        <source>Nearby Device</source>
        <translation>Geräte in der Nähe</translation>
    </message>
    <message>
        <source>Search nearby devices again</source>
        <translation>Erneut nach Geräten in der Nähe suchen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Nearby devices</source>
        <translation>Geräte in der Nähe</translation>
    </message>
</context>
<context>
    <name>SendView</name>
    <message>
        <source>Send</source>
        <translation>Senden</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>Dateien hinzufügen</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Drop files here</source>
        <translation>Dateien hierher ziehen</translation>
    </message>
    <message>
        <source>File Name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Save 24hr</source>
        <translation>24 Std. speichern</translation>
    </message>
    <message>
        <source>Files to send</source>
        <translation>Zu sendende Dateien</translation>
    </message>
</context>
<context>
    <name>SettingView</name>
    <message>
        <source>Device</source>
        <translation>Gerät</translation>
    </message>
    <message>
        <source>Profile Name: </source>
        <translation>Profilname: </translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>The password was changed.</source>
        <translation>Das Passwort wurde geändert.</translation>
    </message>
    <message>
        <source>The password was not changed. Try again.</source>
        <translation>Das Passwort wurde nicht geändert. Bitte erneut versuchen.</translation>
    </message>
    <message>
        <source>User ID: </source>
        <translation>Benutzer-ID: </translation>
    </message>
    <message>
        <source>Password: </source>
        <translation>Passwort: </translation>
    </message>
    <message>
        <source>Password must be at least 8</source>
        <translation>Mindestens 8 Zeichen</translation>
    </message>
    <message>
        <source>Change Password</source>
        <translation>Passwort ändern</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Changing the password...</source>
        <translation>Passwort wird geändert...</translation>
    </message>
    <message>
        <source>Receive</source>
        <translation>Empfangen</translation>
    </message>
    <message>
        <source>Overwrite existing file</source>
        <translation>Vorhandene Datei überschreiben</translation>
    </message>
    <message>
        <source>Preserve original file timestamp</source>
        <translation>Ursprünglichen Zeitstempel beibehalten</translation>
    </message>
    <message>
        <source>Make Desktop discoverable</source>
        <translation>Diesen Rechner auffindbar machen</translation>
    </message>
    <message>
        <source>Directory: </source>
        <translation>Ordner: </translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>Start Trivane when Windows starts</source>
        <translation>Trivane mit Windows starten</translation>
    </message>
    <message>
        <source>Start Trivane when I log in</source>
        <translation>Trivane bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>Close button closes Trivane to tray</source>
        <translation>Schließen legt Trivane in den Infobereich</translation>
    </message>
    <message>
        <source>Profile name</source>
        <translation>Profilname</translation>
    </message>
    <message>
        <source>User ID</source>
        <translation>Benutzer-ID</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Download folder</source>
        <translation>Download-Ordner</translation>
    </message>
    <message>
        <source>Choose the download folder</source>
        <translation>Download-Ordner wählen</translation>
    </message>
    <message>
        <source>Receive hidden files (names starting with a dot)</source>
        <translation>Versteckte Dateien („.name“) empfangen</translation>
    </message>
</context>
<context>
    <name>TransferFileView</name>
    <message>
        <source>File Name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>File Size</source>
        <translation>Dateigröße</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Files in this transfer</source>
        <translation>Dateien dieser Übertragung</translation>
    </message>
</context>
<context>
    <name>TransferView</name>
    <message>
        <source>Not added (empty, a folder or unreadable): %1</source>
        <translation>Nicht hinzugefügt (leer, Ordner oder nicht lesbar): %1</translation>
    </message>
    <message>
        <source>Already in the list: %1</source>
        <translation>Schon in der Liste: %1</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>Dateien hinzufügen</translation>
    </message>
</context>
<context>
    <name>WaitView</name>
    <message>
        <source>Click above key to copy</source>
        <translation>Zum Kopieren auf den Schlüssel klicken</translation>
    </message>
    <message>
        <source>The key has been copied to clipboard!</source>
        <translation>Der Schlüssel wurde in die Zwischenablage kopiert!</translation>
    </message>
    <message>
        <source>Number key</source>
        <translation>Zahlenschlüssel</translation>
    </message>
    <message>
        <source>Secure key</source>
        <translation>Sicherer Schlüssel</translation>
    </message>
    <message>
        <source>QR code of the link</source>
        <translation>QR-Code des Links</translation>
    </message>
    <message>
        <source>Time remaining : %1</source>
        <translation>Verbleibende Zeit: %1</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Quit Trivane</source>
        <translation>Trivane beenden</translation>
    </message>
    <message>
        <source>A transfer is still running and will stop if Trivane quits. Quit anyway?</source>
        <translation>Eine Übertragung läuft noch und bricht ab, wenn Trivane beendet wird. Trotzdem beenden?</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Join</source>
        <translation>Registrieren</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>%1 sends a key (%2) to you. Do you receive the key?</source>
        <translation>%1 sendet Ihnen einen Schlüssel (%2). Möchten Sie ihn empfangen?</translation>
    </message>
    <message>
        <source>Key not received</source>
        <translation>Schlüssel nicht empfangen</translation>
    </message>
    <message>
        <source>Another receive is still running, so the key %1 was not received. Receive it once the running one has ended.</source>
        <translation>Es läuft noch ein anderer Empfang, daher wurde der Schlüssel %1 nicht empfangen. Empfangen Sie ihn, sobald der laufende beendet ist.</translation>
    </message>
    <message>
        <source>Version %1 of Trivane is required to keep using the service. Please update.</source>
        <translation>Um den Dienst weiter zu nutzen, ist Trivane in Version %1 nötig. Bitte aktualisieren Sie.</translation>
    </message>
    <message>
        <source>Update required</source>
        <translation>Aktualisierung nötig</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>Einstellungen</translation>
    </message>
</context>
</TS>
