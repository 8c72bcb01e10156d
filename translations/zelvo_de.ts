<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en_US">
<context>
    <name>ArrangedFilesModel</name>
    <message>
        <source>Download the file</source>
        <translation>Datei herunterladen</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Größe</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>Geändert</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Art</translation>
    </message>
    <message>
        <source>Book</source>
        <translation>Buch</translation>
    </message>
    <message>
        <source>Chapter</source>
        <translation>Kapitel</translation>
    </message>
    <message>
        <source>Verse</source>
        <translation>Vers</translation>
    </message>
    <message>
        <source>Published</source>
        <translation>Veröffentlicht</translation>
    </message>
    <message>
        <source>Song</source>
        <translation>Lied</translation>
    </message>
    <message>
        <source>Why the file could not be downloaded in this update</source>
        <translation>Warum die Datei bei dieser Aktualisierung nicht heruntergeladen werden konnte</translation>
    </message>
    <message>
        <source>Problem</source>
        <translation>Problem</translation>
    </message>
    <message>
        <source>Not downloaded: %1</source>
        <translation>Nicht heruntergeladen: %1</translation>
    </message>
</context>
<context>
    <name>CliOptions</name>
    <message>
        <source>Brings the media library up to date: checks in with the distribution server, fetches the
databases when they are out of date, downloads what is missing or not current, removes what
the databases no longer list, and checks again.</source>
        <translation>Bringt die Medienbibliothek auf den neuesten Stand: meldet sich beim Verteilserver an, holt die
Datenbanken, wenn sie veraltet sind, lädt herunter, was fehlt oder nicht aktuell ist, entfernt,
was die Datenbanken nicht mehr aufführen, und prüft danach erneut.</translation>
    </message>
    <message>
        <source>Exit status: 0 up to date; 1 not up to date (the reason is on standard error);
2 wrong usage or configuration; 3 the distribution server does not answer;
4 --check-only found work to do; 5 the media server cannot be reached;
6 the media server denied the credential; 7 distribution is on hold; 8 inconsistent database set;
130 after SIGINT, 143 after SIGTERM.</source>
        <translation>Exit-Status: 0 aktuell; 1 nicht aktuell (der Grund steht in der Standardfehlerausgabe);
2 falscher Aufruf oder falsche Konfiguration; 3 der Verteilserver antwortet nicht;
4 --check-only hat etwas zu tun gefunden; 5 der Medienserver ist nicht erreichbar;
6 der Medienserver hat die Zugangsdaten abgelehnt; 7 die Verteilung ist angehalten; 8 uneinheitlicher Datenbanksatz;
130 nach SIGINT, 143 nach SIGTERM.</translation>
    </message>
    <message>
        <source>Show this help.</source>
        <translation>Diese Hilfe anzeigen.</translation>
    </message>
    <message>
        <source>Show the version.</source>
        <translation>Die Version anzeigen.</translation>
    </message>
    <message>
        <source>Deployment settings file (default $ZELVO_CONFIG, else /etc/zelvo/zelvo.conf).</source>
        <translation>Datei der Bereitstellungseinstellungen (Vorgabe $ZELVO_CONFIG, sonst /etc/zelvo/zelvo.conf).</translation>
    </message>
    <message>
        <source>Stop after the check and print what would be downloaded and removed.</source>
        <translation>Nach der Prüfung aufhören und ausgeben, was heruntergeladen und entfernt würde.</translation>
    </message>
    <message>
        <source>Give up when nothing has moved for this long (default 300).</source>
        <translation>Aufgeben, wenn sich so lange nichts bewegt hat (Vorgabe 300).</translation>
    </message>
    <message>
        <source>End the run after this long, however much moves (default timing/maxTime; 0: no limit).</source>
        <translation>Den Lauf nach dieser Zeit beenden, ganz gleich, was sich bewegt (Vorgabe timing/maxTime; 0: keine Grenze).</translation>
    </message>
    <message>
        <source>Set and save the library&apos;s base directory.</source>
        <translation>Das Basisverzeichnis der Bibliothek festlegen und speichern.</translation>
    </message>
    <message>
        <source>Set and save the system type: KH, AH, DC or Personal.</source>
        <translation>Den Systemtyp festlegen und speichern: KH, AH, DC oder Personal.</translation>
    </message>
    <message>
        <source>Set and save the sign language (e.g. ASL).</source>
        <translation>Die Gebärdensprache festlegen und speichern (z. B. ASL).</translation>
    </message>
    <message>
        <source>Download at most RATE bytes a second, all files together (k, M, G: powers of 1024, as in 500k or 2M; 0: no limit). Overrides transfers/maxRate.</source>
        <translation>Höchstens RATE Bytes pro Sekunde herunterladen, alle Dateien zusammen (k, M, G: Potenzen von 1024, etwa 500k oder 2M; 0: keine Grenze). Hat Vorrang vor transfers/maxRate.</translation>
    </message>
    <message>
        <source>Ask this hall mirror first for every file (http://HOST[:PORT]/). Overrides mediaServer/mirror.</source>
        <translation>Jede Datei zuerst bei diesem Spiegelserver im Saal anfragen (http://HOST[:PORT]/). Hat Vorrang vor mediaServer/mirror.</translation>
    </message>
    <message>
        <source>Print only errors and the result.</source>
        <translation>Nur Fehler und das Ergebnis ausgeben.</translation>
    </message>
    <message>
        <source>Also mirror the log to standard error.</source>
        <translation>Das Protokoll zusätzlich auf die Standardfehlerausgabe schreiben.</translation>
    </message>
    <message>
        <source>Print how the last update ended and what the last check found; exit 0 only when the last update left the library up to date.</source>
        <translation>Ausgeben, wie die letzte Aktualisierung endete und was die letzte Prüfung fand; Status 0 nur, wenn die letzte Aktualisierung die Bibliothek aktuell hinterlassen hat.</translation>
    </message>
    <message>
        <source>With --status: print the record as JSON.</source>
        <translation>Mit --status: den Bericht als JSON ausgeben.</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>unerwartetes Argument „%1“</translation>
    </message>
    <message>
        <source>--config needs a file</source>
        <translation>--config braucht eine Datei</translation>
    </message>
    <message>
        <source>--timeout needs a number of seconds above 0, not &apos;%1&apos;</source>
        <translation>--timeout braucht eine Anzahl Sekunden größer als 0, nicht „%1“</translation>
    </message>
    <message>
        <source>--max-time needs a number of seconds (0: no limit), not &apos;%1&apos;</source>
        <translation>--max-time braucht eine Anzahl Sekunden (0: keine Grenze), nicht „%1“</translation>
    </message>
    <message>
        <source>--limit-rate needs bytes a second such as 500k or 2M, not &apos;%1&apos;</source>
        <translation>--limit-rate braucht Bytes pro Sekunde wie 500k oder 2M, nicht „%1“</translation>
    </message>
    <message>
        <source>--mirror needs an http:// or https:// URL with a host and no credential, not &apos;%1&apos;</source>
        <translation>--mirror braucht eine http://- oder https://-URL mit Host und ohne Zugangsdaten, nicht „%1“</translation>
    </message>
    <message>
        <source>--base-dir needs a directory</source>
        <translation>--base-dir braucht ein Verzeichnis</translation>
    </message>
    <message>
        <source>--system-type must be KH, AH, DC or Personal, not &apos;%1&apos;</source>
        <translation>--system-type muss KH, AH, DC oder Personal sein, nicht „%1“</translation>
    </message>
    <message>
        <source>--language needs an abbreviation such as ASL, not &apos;%1&apos;</source>
        <translation>--language braucht eine Abkürzung wie ASL, nicht „%1“</translation>
    </message>
    <message>
        <source>--json goes with --status</source>
        <translation>--json gehört zu --status</translation>
    </message>
    <message>
        <source>--status only reads the last update&apos;s record</source>
        <translation>--status liest nur den Bericht der letzten Aktualisierung</translation>
    </message>
    <message>
        <source>--quiet and --verbose exclude each other</source>
        <translation>--quiet und --verbose schließen einander aus</translation>
    </message>
    <message>
        <source>How the library&apos;s files are made: &quot;service&quot; (through the running helper, for an account that is not root) or &quot;inprocess&quot; (default). Overrides helper/mode.</source>
        <translation>Wie die Dateien der Bibliothek angelegt werden: „service“ (über den laufenden Hilfsdienst, für ein Konto, das nicht root ist) oder „inprocess“ (Vorgabe). Hat Vorrang vor helper/mode.</translation>
    </message>
    <message>
        <source>--helper must be service or inprocess, not &apos;%1&apos;</source>
        <translation>--helper muss service oder inprocess sein, nicht „%1“</translation>
    </message>
</context>
<context>
    <name>DatabasesMgr</name>
    <message>
        <source>Downloading databases...</source>
        <translation>Datenbanken werden heruntergeladen...</translation>
    </message>
</context>
<context>
    <name>DeploymentSettings</name>
    <message>
        <source>Some deployment settings were ignored</source>
        <translation>Einige Bereitstellungseinstellungen wurden ignoriert</translation>
    </message>
</context>
<context>
    <name>Downloader</name>
    <message>
        <source>The media server refused this installation&apos;s password. Ask the administrator to check %1.</source>
        <translation>Der Medienserver hat das Passwort dieser Installation abgelehnt. Bitten Sie den Administrator, %1 zu prüfen.</translation>
    </message>
    <message>
        <source>The hall mirror refused this installation&apos;s password. Ask the administrator to check %1.</source>
        <translation>Der Spiegelserver im Saal hat das Passwort dieser Installation abgelehnt. Bitten Sie den Administrator, %1 zu prüfen.</translation>
    </message>
    <message>
        <source>Download failed even after retries, try again later</source>
        <translation>Download auch nach mehreren Versuchen fehlgeschlagen, bitte später erneut versuchen</translation>
    </message>
</context>
<context>
    <name>FileSize</name>
    <message numerus="yes">
        <source>%n bytes</source>
        <translation>
            <numerusform>%n Byte</numerusform>
            <numerusform>%n Bytes</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 KiB</source>
        <translation>%1 KiB</translation>
    </message>
    <message>
        <source>%1 MiB</source>
        <translation>%1 MiB</translation>
    </message>
    <message>
        <source>%1 GiB</source>
        <translation>%1 GiB</translation>
    </message>
</context>
<context>
    <name>General</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>Download fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>LastUpdateRep</name>
    <message>
        <source>up to date</source>
        <translation>aktuell</translation>
    </message>
    <message>
        <source>failed downloads</source>
        <translation>fehlgeschlagene Downloads</translation>
    </message>
    <message>
        <source>work left undone</source>
        <translation>unerledigte Arbeit</translation>
    </message>
    <message>
        <source>not enough free space</source>
        <translation>nicht genug freier Speicherplatz</translation>
    </message>
    <message>
        <source>on hold</source>
        <translation>angehalten</translation>
    </message>
    <message>
        <source>inconsistent database set</source>
        <translation>uneinheitlicher Datenbanksatz</translation>
    </message>
    <message>
        <source>databases not fetched</source>
        <translation>Datenbanken nicht geholt</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>keine Antwort</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>unterbrochen</translation>
    </message>
    <message>
        <source>no update recorded</source>
        <translation>keine Aktualisierung aufgezeichnet</translation>
    </message>
    <message>
        <source>Last update: %1 — %2</source>
        <translation>Letzte Aktualisierung: %1 — %2</translation>
    </message>
    <message numerus="yes">
        <source>%Ln files to download (%1), %2 to remove</source>
        <translation>
            <numerusform>%Ln Datei herunterzuladen (%1), %2 zu entfernen</numerusform>
            <numerusform>%Ln Dateien herunterzuladen (%1), %2 zu entfernen</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Last check: %1 — %2</source>
        <translation>Letzte Prüfung: %1 — %2</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Zelvo Media Updater</source>
        <translation>Zelvo Media Updater</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Update</source>
        <translation>&amp;Aktualisierung</translation>
    </message>
    <message>
        <source>Se&amp;ttings</source>
        <translation>&amp;Einstellungen</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>&amp;Fenster</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Close Window</source>
        <translation>Fenster &amp;schließen</translation>
    </message>
    <message>
        <source>Ctrl+W</source>
        <translation>Ctrl+W</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation>Ctrl+Q</translation>
    </message>
    <message>
        <source>&amp;Check for Updates</source>
        <translation>Nach Aktualisierungen &amp;suchen</translation>
    </message>
    <message>
        <source>Ctrl+R</source>
        <translation>Ctrl+R</translation>
    </message>
    <message>
        <source>&amp;Start Download</source>
        <translation>&amp;Download starten</translation>
    </message>
    <message>
        <source>Ctrl+D</source>
        <translation>Ctrl+D</translation>
    </message>
    <message>
        <source>&amp;Base Settings…</source>
        <translation>&amp;Grundeinstellungen…</translation>
    </message>
    <message>
        <source>Ctrl+,</source>
        <translation>Ctrl+,</translation>
    </message>
    <message>
        <source>&amp;Media Update</source>
        <translation>&amp;Medienaktualisierung</translation>
    </message>
    <message>
        <source>Ctrl+1</source>
        <translation>Ctrl+1</translation>
    </message>
    <message>
        <source>&amp;About Zelvo Media Updater</source>
        <translation>&amp;Über Zelvo Media Updater</translation>
    </message>
    <message>
        <source>Zelvo Media Updater: update incomplete</source>
        <translation>Zelvo Media Updater: Aktualisierung unvollständig</translation>
    </message>
    <message>
        <source>About Zelvo Media Updater</source>
        <translation>Über Zelvo Media Updater</translation>
    </message>
    <message>
        <source>&lt;b&gt;Zelvo Media Updater&lt;/b&gt; %1&lt;p&gt;Keeps the congregation&apos;s library of sign-language media up to date.&lt;/p&gt;</source>
        <translation>&lt;b&gt;Zelvo Media Updater&lt;/b&gt; %1&lt;p&gt;Hält die Bibliothek der Versammlung mit Medien in Gebärdensprache auf dem neuesten Stand.&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>MediaMgr</name>
    <message>
        <source>ERROR: the database set from the media server is not usable: %1</source>
        <translation>FEHLER: Der Datenbanksatz vom Medienserver ist nicht verwendbar: %1</translation>
    </message>
    <message>
        <source>ERROR: Downloaded inconsistent database set</source>
        <translation>FEHLER: Der heruntergeladene Datenbanksatz ist nicht stimmig</translation>
    </message>
</context>
<context>
    <name>NuvekHelperMgr</name>
    <message>
        <source>Zelvo - No Access to the Shared Library</source>
        <translation>Zelvo - Kein Zugriff auf die gemeinsame Bibliothek</translation>
    </message>
    <message>
        <source>The account %1 may not join the group %2 that shares the media library. An administrator must run:
%3</source>
        <translation>Das Konto %1 darf der Gruppe %2, die die Medienbibliothek teilt, nicht beitreten. Ein Administrator muss Folgendes ausführen:
%3</translation>
    </message>
    <message>
        <source>Zelvo - Library Not Shared</source>
        <translation>Zelvo - Bibliothek nicht geteilt</translation>
    </message>
    <message>
        <source>Without the helper service the files this program writes stay %1&apos;s own (mode 0644), not the group %2&apos;s. To share the library with the group, %3.</source>
        <translation>Ohne den Hilfsdienst gehören die Dateien, die dieses Programm schreibt, weiterhin %1 (Modus 0644) und nicht der Gruppe %2. Um die Bibliothek mit der Gruppe zu teilen: %3.</translation>
    </message>
    <message>
        <source>set mode=service in the [helper] section of the deployment settings (%1) to use the helper service that runs</source>
        <translation>in den Bereitstellungseinstellungen (%1) im Abschnitt [helper] mode=service setzen, um den laufenden Hilfsdienst zu nutzen</translation>
    </message>
    <message>
        <source>an administrator installs the helper service: sudo %1 --install --member %2</source>
        <translation>ein Administrator muss den Hilfsdienst installieren: sudo %1 --install --member %2</translation>
    </message>
</context>
<context>
    <name>Password</name>
    <message>
        <source>Configuration Password</source>
        <translation>Konfigurationspasswort</translation>
    </message>
    <message>
        <source>The base settings are protected. Enter the configuration password to change them.</source>
        <translation>Die Grundeinstellungen sind geschützt. Geben Sie das Konfigurationspasswort ein, um sie zu ändern.</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>&amp;Passwort:</translation>
    </message>
</context>
<context>
    <name>Preferences</name>
    <message>
        <source>Base Settings</source>
        <translation>Grundeinstellungen</translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>System &amp;type:</source>
        <translation>System&amp;typ:</translation>
    </message>
    <message>
        <source>Personal</source>
        <translation>Persönlich</translation>
    </message>
    <message>
        <source>KH — meeting hall</source>
        <translation>KH — Versammlungssaal</translation>
    </message>
    <message>
        <source>AH — assembly venue</source>
        <translation>AH — Kongresssaal</translation>
    </message>
    <message>
        <source>DC — distribution centre</source>
        <translation>DC — Verteilzentrum</translation>
    </message>
    <message>
        <source>Sign &amp;language:</source>
        <translation>&amp;Gebärdensprache:</translation>
    </message>
    <message>
        <source>&amp;Base directory:</source>
        <translation>&amp;Basisverzeichnis:</translation>
    </message>
    <message>
        <source>/srv/zelvo</source>
        <translation>/srv/zelvo</translation>
    </message>
    <message>
        <source>C&amp;hoose…</source>
        <translation>&amp;Auswählen…</translation>
    </message>
    <message>
        <source>New &amp;password:</source>
        <translation>Neues &amp;Passwort:</translation>
    </message>
    <message>
        <source>Leave empty to keep the current password</source>
        <translation>Leer lassen, um das aktuelle Passwort zu behalten</translation>
    </message>
    <message>
        <source>Identification</source>
        <translation>Identifikation</translation>
    </message>
    <message>
        <source>Con&amp;gregation:</source>
        <translation>&amp;Versammlung:</translation>
    </message>
    <message>
        <source>System &amp;name:</source>
        <translation>Syste&amp;mname:</translation>
    </message>
    <message>
        <source>C&amp;ity:</source>
        <translation>&amp;Ort:</translation>
    </message>
    <message>
        <source>State or pro&amp;vince:</source>
        <translation>Bundesland oder &amp;Region:</translation>
    </message>
    <message>
        <source>Co&amp;untry:</source>
        <translation>&amp;Land:</translation>
    </message>
    <message>
        <source>Coordinator &amp;e-mail:</source>
        <translation>&amp;E-Mail des Koordinators:</translation>
    </message>
    <message>
        <source>N&amp;otes:</source>
        <translation>&amp;Notizen:</translation>
    </message>
    <message>
        <source>Sent with the authorization request</source>
        <translation>Wird mit der Freigabeanfrage gesendet</translation>
    </message>
    <message>
        <source>Saving sends an authorization request for this system to the distribution server. A new base directory or language takes effect at the next start.</source>
        <translation>Beim Speichern wird eine Freigabeanfrage für dieses System an den Verteilserver gesendet. Ein neues Basisverzeichnis oder eine neue Sprache gilt ab dem nächsten Start.</translation>
    </message>
    <message>
        <source>New password &amp;again:</source>
        <translation>Neues Passwort &amp;wiederholen:</translation>
    </message>
    <message>
        <source>The same password once more</source>
        <translation>Dasselbe Passwort noch einmal</translation>
    </message>
</context>
<context>
    <name>PreferencesView</name>
    <message>
        <source>Base Directory of the Media Library</source>
        <translation>Basisverzeichnis der Medienbibliothek</translation>
    </message>
</context>
<context>
    <name>PreferencesWinCon</name>
    <message>
        <source>Personal</source>
        <translation>Persönlich</translation>
    </message>
    <message>
        <source>KH — meeting hall</source>
        <translation>KH — Versammlungssaal</translation>
    </message>
    <message>
        <source>AH — assembly venue</source>
        <translation>AH — Kongresssaal</translation>
    </message>
    <message>
        <source>DC — distribution centre</source>
        <translation>DC — Verteilzentrum</translation>
    </message>
    <message>
        <source>This installation still uses the factory password: choose a new one below, so that only its administrators can change these settings.</source>
        <translation>Diese Installation verwendet noch das Werkspasswort: Wählen Sie unten ein neues, damit nur ihre Administratoren diese Einstellungen ändern können.</translation>
    </message>
    <message>
        <source>The two new passwords differ: type the same password in both fields, or leave both empty to keep the current one.</source>
        <translation>Die beiden neuen Passwörter stimmen nicht überein: Geben Sie in beide Felder dasselbe Passwort ein oder lassen Sie beide leer, um das aktuelle zu behalten.</translation>
    </message>
</context>
<context>
    <name>Progress</name>
    <message>
        <source>Zelvo Media Updater: Progress</source>
        <translation>Zelvo Media Updater: Fortschritt</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>QCommandLineParser</name>
    <message>
        <source>Usage: %1</source>
        <translation>Aufruf: %1</translation>
    </message>
    <message>
        <source>[options]</source>
        <translation>[Optionen]</translation>
    </message>
    <message>
        <source>Options:</source>
        <translation>Optionen:</translation>
    </message>
    <message>
        <source>Unknown option &apos;%1&apos;.</source>
        <translation>Unbekannte Option „%1“.</translation>
    </message>
    <message>
        <source>Unknown options: %1.</source>
        <translation>Unbekannte Optionen: %1.</translation>
    </message>
    <message>
        <source>Missing value after &apos;%1&apos;.</source>
        <translation>Fehlender Wert nach „%1“.</translation>
    </message>
    <message>
        <source>Unexpected value after &apos;%1&apos;.</source>
        <translation>Unerwarteter Wert nach „%1“.</translation>
    </message>
</context>
<context>
    <name>SystemConfig</name>
    <message>
        <source>Zelvo - Invalid Base Directory</source>
        <translation>Zelvo - Ungültiges Basisverzeichnis</translation>
    </message>
    <message>
        <source>The base directory is not configured: choose a full path in Base Settings.</source>
        <translation>Das Basisverzeichnis ist nicht eingerichtet: Wählen Sie in den Grundeinstellungen einen vollständigen Pfad.</translation>
    </message>
    <message>
        <source>The base directory %1 names no volume below %2.</source>
        <translation>Das Basisverzeichnis %1 nennt keinen Datenträger unter %2.</translation>
    </message>
    <message>
        <source>The volume %1 that holds the base directory %2 is not available: connect or mount it.</source>
        <translation>Der Datenträger %1 mit dem Basisverzeichnis %2 ist nicht verfügbar: Schließen Sie ihn an oder hängen Sie ihn ein.</translation>
    </message>
    <message>
        <source>The base directory %1 cannot be used: %2.</source>
        <translation>Das Basisverzeichnis %1 kann nicht verwendet werden: %2.</translation>
    </message>
</context>
<context>
    <name>TerminalProgress</name>
    <message>
        <source>%1 of %2</source>
        <translation>%1 von %2</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>noch %1</translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation>Download %1</translation>
    </message>
    <message>
        <source>Downloading %1 files,</source>
        <translation>Download von %1 Dateien,</translation>
    </message>
</context>
<context>
    <name>UnattendedNotice</name>
    <message numerus="yes">
        <source>%Ln files still to download</source>
        <translation>
            <numerusform>%Ln Datei noch herunterzuladen</numerusform>
            <numerusform>%Ln Dateien noch herunterzuladen</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln obsolete entries still to remove</source>
        <translation>
            <numerusform>%Ln veralteter Eintrag noch zu entfernen</numerusform>
            <numerusform>%Ln veraltete Einträge noch zu entfernen</numerusform>
        </translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded: %1 and %2 more.</source>
        <translation>
            <numerusform>%Ln Datei konnte nicht heruntergeladen werden: %1 und %2 weitere.</numerusform>
            <numerusform>%Ln Dateien konnten nicht heruntergeladen werden: %1 und %2 weitere.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded: %1.</source>
        <translation>
            <numerusform>%Ln Datei konnte nicht heruntergeladen werden: %1.</numerusform>
            <numerusform>%Ln Dateien konnten nicht heruntergeladen werden: %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source> %Ln obsolete entries are still to remove.</source>
        <translation>
            <numerusform> %Ln veralteter Eintrag ist noch zu entfernen.</numerusform>
            <numerusform> %Ln veraltete Einträge sind noch zu entfernen.</numerusform>
        </translation>
    </message>
    <message>
        <source>The library is not up to date: %1.</source>
        <translation>Die Bibliothek ist nicht aktuell: %1.</translation>
    </message>
    <message>
        <source>The download did not start for want of free space: %1.</source>
        <translation>Der Download wurde mangels freien Speicherplatzes nicht gestartet: %1.</translation>
    </message>
    <message>
        <source>Media distribution is on hold; nothing was downloaded.</source>
        <translation>Die Medienverteilung ist angehalten; es wurde nichts heruntergeladen.</translation>
    </message>
    <message>
        <source>The media server&apos;s database set is inconsistent; nothing was downloaded.</source>
        <translation>Der Datenbanksatz des Medienservers ist uneinheitlich; es wurde nichts heruntergeladen.</translation>
    </message>
    <message>
        <source>The databases could not be fetched (%1).</source>
        <translation>Die Datenbanken konnten nicht geholt werden (%1).</translation>
    </message>
    <message>
        <source>No answer: %1.</source>
        <translation>Keine Antwort: %1.</translation>
    </message>
    <message>
        <source> Left: %1.</source>
        <translation> Offen: %1.</translation>
    </message>
</context>
<context>
    <name>UpdateMedia</name>
    <message>
        <source>Media Update</source>
        <translation>Medienaktualisierung</translation>
    </message>
    <message>
        <source>Media server:</source>
        <translation>Medienserver:</translation>
    </message>
    <message>
        <source>not known yet</source>
        <translation>noch nicht bekannt</translation>
    </message>
    <message>
        <source>Files to &amp;download</source>
        <translation>Herunterzu&amp;ladende Dateien</translation>
    </message>
    <message>
        <source>Files and directories to &amp;remove</source>
        <translation>&amp;Zu entfernende Dateien und Verzeichnisse</translation>
    </message>
    <message>
        <source>Start downloading &amp;automatically after each check</source>
        <translation>Nach jeder Prüfung a&amp;utomatisch herunterladen</translation>
    </message>
    <message>
        <source>&amp;Check</source>
        <translation>&amp;Prüfen</translation>
    </message>
    <message>
        <source>Ask the distribution server and check every file of the library</source>
        <translation>Den Verteilserver fragen und jede Datei der Bibliothek prüfen</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Starten</translation>
    </message>
    <message>
        <source>Download the chosen files</source>
        <translation>Die ausgewählten Dateien herunterladen</translation>
    </message>
    <message>
        <source>Mar&amp;k Files for Download</source>
        <translation>Dateien zum Herunterladen &amp;markieren</translation>
    </message>
    <message>
        <source>Mark all files, none, or the selected ones for the next download</source>
        <translation>Alle Dateien, keine oder die ausgewählten für den nächsten Download markieren</translation>
    </message>
    <message>
        <source>Mark &amp;All</source>
        <translation>&amp;Alle markieren</translation>
    </message>
    <message>
        <source>Mark &amp;None</source>
        <translation>&amp;Keine markieren</translation>
    </message>
    <message>
        <source>Mark S&amp;elected</source>
        <translation>A&amp;uswahl markieren</translation>
    </message>
    <message>
        <source>&amp;Unmark Selected</source>
        <translation>Markierung der Auswahl auf&amp;heben</translation>
    </message>
    <message>
        <source>Waiting for the distribution server</source>
        <translation>Warten auf den Verteilserver</translation>
    </message>
</context>
<context>
    <name>UpdateMediaView</name>
    <message>
        <source>Bible chapter</source>
        <translation>Bibelkapitel</translation>
    </message>
    <message>
        <source>Bible verse</source>
        <translation>Bibelvers</translation>
    </message>
    <message>
        <source>Song</source>
        <translation>Lied</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Bild</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Sonstiges</translation>
    </message>
</context>
<context>
    <name>UpdateMediaWinCon</name>
    <message>
        <source>Waiting for Media Server</source>
        <translation>Warten auf den Medienserver</translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation>Herunterladen: %1</translation>
    </message>
    <message>
        <source>from the hall mirror %1</source>
        <translation>vom Spiegelserver im Saal %1</translation>
    </message>
    <message>
        <source>from %1</source>
        <translation>von %1</translation>
    </message>
    <message>
        <source>from volunteer server</source>
        <translation>vom Server eines Freiwilligen</translation>
    </message>
    <message>
        <source>Required space: %1</source>
        <translation>Benötigter Speicherplatz: %1</translation>
    </message>
    <message numerus="yes">
        <source>Checking %Ln media files</source>
        <translation>
            <numerusform>%Ln Mediendatei wird geprüft</numerusform>
            <numerusform>%Ln Mediendateien werden geprüft</numerusform>
        </translation>
    </message>
    <message>
        <source>Not enough free space on the library&apos;s volume</source>
        <translation>Nicht genug freier Speicherplatz auf dem Datenträger der Bibliothek</translation>
    </message>
    <message>
        <source>The download needs %1 and %2 are kept free, but only %3 are free.</source>
        <translation>Der Download braucht %1, und %2 sollen frei bleiben, es sind aber nur %3 frei.</translation>
    </message>
    <message>
        <source>Free space: %1</source>
        <translation>Freier Speicherplatz: %1</translation>
    </message>
    <message>
        <source>%1, through the hall mirror %2</source>
        <translation>%1, über den Spiegelserver im Saal %2</translation>
    </message>
    <message>
        <source>Another update of this library is running (pid %1)</source>
        <translation>Eine andere Aktualisierung dieser Bibliothek läuft (PID %1)</translation>
    </message>
    <message>
        <source>Media Distribution is on hold, try again later</source>
        <translation>Die Medienverteilung ist angehalten, bitte später erneut versuchen</translation>
    </message>
    <message>
        <source>it refused this installation&apos;s password</source>
        <translation>er hat das Passwort dieser Installation abgelehnt</translation>
    </message>
    <message>
        <source>The hall mirror %1 was left out: %2; the files come from the media server</source>
        <translation>Der Spiegelserver im Saal %1 wird übergangen: %2; die Dateien kommen vom Medienserver</translation>
    </message>
    <message>
        <source>marker file: %1; the media file waits for it</source>
        <translation>Markierungsdatei: %1; die Mediendatei wartet darauf</translation>
    </message>
    <message>
        <source>marker file: %1</source>
        <translation>Markierungsdatei: %1</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message numerus="yes">
        <source>%Ln days</source>
        <translation>
            <numerusform>%Ln Tag</numerusform>
            <numerusform>%Ln Tage</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln hrs</source>
        <translation>
            <numerusform>%Ln Std.</numerusform>
            <numerusform>%Ln Std.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln mins</source>
        <translation>
            <numerusform>%Ln Min.</numerusform>
            <numerusform>%Ln Min.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Files to be downloaded: %1 of %Ln</source>
        <translation>
            <numerusform>Herunterzuladen: %1 von %Ln Datei</numerusform>
            <numerusform>Herunterzuladen: %1 von %Ln Dateien</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln files, remaining %2</source>
        <translation>
            <numerusform>%1 von %Ln Datei, noch %2</numerusform>
            <numerusform>%1 von %Ln Dateien, noch %2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln files done, %2 of %3, %4/s, %5 left</source>
        <translation>
            <numerusform>%1 von %Ln Datei fertig, %2 von %3, %4/s, noch %5</numerusform>
            <numerusform>%1 von %Ln Dateien fertig, %2 von %3, %4/s, noch %5</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln files done, %2 of %3</source>
        <translation>
            <numerusform>%1 von %Ln Datei fertig, %2 von %3</numerusform>
            <numerusform>%1 von %Ln Dateien fertig, %2 von %3</numerusform>
        </translation>
    </message>
    <message>
        <source>not fetched</source>
        <translation>nicht geholt</translation>
    </message>
    <message>
        <source>The library is up to date.</source>
        <translation>Die Bibliothek ist aktuell.</translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %n files could not be downloaded; the Problem column says why.</source>
        <translation>
            <numerusform>Die Bibliothek ist nicht aktuell: %n Datei konnte nicht heruntergeladen werden; die Spalte „Problem“ nennt den Grund.</numerusform>
            <numerusform>Die Bibliothek ist nicht aktuell: %n Dateien konnten nicht heruntergeladen werden; die Spalte „Problem“ nennt den Grund.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %n files still to download.</source>
        <translation>
            <numerusform>Die Bibliothek ist nicht aktuell: %n Datei ist noch herunterzuladen.</numerusform>
            <numerusform>Die Bibliothek ist nicht aktuell: %n Dateien sind noch herunterzuladen.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %n obsolete files still to remove.</source>
        <translation>
            <numerusform>Die Bibliothek ist nicht aktuell: %n veraltete Datei ist noch zu entfernen.</numerusform>
            <numerusform>Die Bibliothek ist nicht aktuell: %n veraltete Dateien sind noch zu entfernen.</numerusform>
        </translation>
    </message>
    <message>
        <source>The library is not up to date: there is not enough free space for the download.</source>
        <translation>Die Bibliothek ist nicht aktuell: Für den Download ist nicht genug freier Speicherplatz vorhanden.</translation>
    </message>
    <message numerus="yes">
        <source>Files and/or directories to be removed: %Ln</source>
        <translation>
            <numerusform>Zu entfernen: %Ln Datei oder Verzeichnis</numerusform>
            <numerusform>Zu entfernen: %Ln Dateien und/oder Verzeichnisse</numerusform>
        </translation>
    </message>
    <message>
        <source> (kept until every file has been downloaded)</source>
        <translation> (bleiben, bis jede Datei heruntergeladen ist)</translation>
    </message>
    <message>
        <source>Library: %1 (%2, %3)</source>
        <translation>Bibliothek: %1 (%2, %3)</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>The distribution server %1 cannot be reached: %2; trying again</source>
        <translation>Der Verteilserver %1 ist nicht erreichbar: %2; erneuter Versuch</translation>
    </message>
    <message>
        <source>no answer from the distribution server %1 within %2 s</source>
        <translation>keine Antwort vom Verteilserver %1 innerhalb von %2 s</translation>
    </message>
    <message>
        <source>no answer to the media-server request from the distribution server %1 within %2 s</source>
        <translation>keine Antwort des Verteilservers %1 auf die Medienserver-Anfrage innerhalb von %2 s</translation>
    </message>
    <message>
        <source>the check-in</source>
        <translation>die Anmeldung</translation>
    </message>
    <message>
        <source>the media-server request</source>
        <translation>die Medienserver-Anfrage</translation>
    </message>
    <message>
        <source>Waiting for the distribution server %1: no answer to %2 for %3 (sent %4 times); asking again in %5</source>
        <translation>Warten auf den Verteilserver %1: seit %3 keine Antwort auf %2 (%4-mal gesendet); neue Anfrage in %5</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>ja</translation>
    </message>
    <message>
        <source>no</source>
        <translation>nein</translation>
    </message>
    <message>
        <source>no approval from the distribution server %1 within %2 s (approved: %3, enabled: %4)</source>
        <translation>keine Freigabe vom Verteilserver %1 innerhalb von %2 s (freigegeben: %3, aktiviert: %4)</translation>
    </message>
    <message>
        <source>Waiting for the distribution server %1 to approve this installation (approved: %2, enabled: %3)</source>
        <translation>Warten auf die Freigabe dieser Installation durch den Verteilserver %1 (freigegeben: %2, aktiviert: %3)</translation>
    </message>
    <message>
        <source>The system type is not chosen yet: choose it in Settings → Base Settings… (the configuration password opens them).</source>
        <translation>Der Systemtyp ist noch nicht gewählt: Wählen Sie ihn unter Einstellungen → Grundeinstellungen… (das Konfigurationspasswort öffnet sie).</translation>
    </message>
</context>
<context>
    <name>UpdateRunner</name>
    <message numerus="yes">
        <source>%Ln files</source>
        <translation>
            <numerusform>%Ln Datei</numerusform>
            <numerusform>%Ln Dateien</numerusform>
        </translation>
    </message>
    <message>
        <source>the application did not start completely</source>
        <translation>das Programm ist nicht vollständig gestartet</translation>
    </message>
    <message>
        <source>the base directory %1 is not usable (see --base-dir)</source>
        <translation>das Basisverzeichnis %1 ist nicht verwendbar (siehe --base-dir)</translation>
    </message>
    <message>
        <source>Library: %1 (%2, %3)</source>
        <translation>Bibliothek: %1 (%2, %3)</translation>
    </message>
    <message>
        <source>Waiting for another update of this library (pid %1)</source>
        <translation>Warten auf eine andere Aktualisierung dieser Bibliothek (PID %1)</translation>
    </message>
    <message>
        <source>another update of this library is running (pid %1)</source>
        <translation>eine andere Aktualisierung dieser Bibliothek läuft (PID %1)</translation>
    </message>
    <message>
        <source>interrupted by %1; the library may not be up to date</source>
        <translation>unterbrochen durch %1; die Bibliothek ist möglicherweise nicht aktuell</translation>
    </message>
    <message>
        <source>the update stopped</source>
        <translation>die Aktualisierung wurde beendet</translation>
    </message>
    <message>
        <source>To download: the database set; the files are checked after it.</source>
        <translation>Herunterzuladen: der Datenbanksatz; die Dateien werden danach geprüft.</translation>
    </message>
    <message>
        <source>can&apos;t write the report to standard output: %1</source>
        <translation>der Bericht kann nicht auf die Standardausgabe geschrieben werden: %1</translation>
    </message>
    <message>
        <source>the library at %1 is not laid out yet; an update without --check-only creates it</source>
        <translation>die Bibliothek unter %1 ist noch nicht angelegt; eine Aktualisierung ohne --check-only legt sie an</translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %Ln files to download (%1), %2 to remove.</source>
        <translation>
            <numerusform>Die Bibliothek ist nicht aktuell: %Ln Datei herunterzuladen (%1), %2 zu entfernen.</numerusform>
            <numerusform>Die Bibliothek ist nicht aktuell: %Ln Dateien herunterzuladen (%1), %2 zu entfernen.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is up to date: %Ln files.</source>
        <translation>
            <numerusform>Die Bibliothek ist aktuell: %Ln Datei.</numerusform>
            <numerusform>Die Bibliothek ist aktuell: %Ln Dateien.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Checked %Ln files: nothing to download or remove.</source>
        <translation>
            <numerusform>%Ln Datei geprüft: nichts herunterzuladen oder zu entfernen.</numerusform>
            <numerusform>%Ln Dateien geprüft: nichts herunterzuladen oder zu entfernen.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Checked %Ln files: %1 to download (%2), %3 to remove.</source>
        <translation>
            <numerusform>%Ln Datei geprüft: %1 herunterzuladen (%2), %3 zu entfernen.</numerusform>
            <numerusform>%Ln Dateien geprüft: %1 herunterzuladen (%2), %3 zu entfernen.</numerusform>
        </translation>
    </message>
    <message>
        <source>  FAILED   %1</source>
        <translation>  FEHLER   %1</translation>
    </message>
    <message>
        <source>  FAILED   %1: %2</source>
        <translation>  FEHLER   %1: %2</translation>
    </message>
    <message>
        <source>From the hall mirror %1: %2, from the media server: %3</source>
        <translation>Vom Spiegelserver im Saal %1: %2, vom Medienserver: %3</translation>
    </message>
    <message>
        <source>, from the publisher: %1</source>
        <translation>, vom Herausgeber: %1</translation>
    </message>
    <message>
        <source>  removed  %1</source>
        <translation>  entfernt %1</translation>
    </message>
    <message numerus="yes">
        <source>Removed %Ln obsolete files.</source>
        <translation>
            <numerusform>%Ln veraltete Datei entfernt.</numerusform>
            <numerusform>%Ln veraltete Dateien entfernt.</numerusform>
        </translation>
    </message>
    <message>
        <source>Checking again to confirm the result</source>
        <translation>Erneute Prüfung zur Bestätigung des Ergebnisses</translation>
    </message>
    <message>
        <source>the download did not start: not enough free space on the library&apos;s volume: %1</source>
        <translation>der Download wurde nicht gestartet: nicht genug freier Speicherplatz auf dem Datenträger der Bibliothek: %1</translation>
    </message>
    <message numerus="yes">
        <source>The library is up to date: %Ln files in %1.</source>
        <translation>
            <numerusform>Die Bibliothek ist aktuell: %Ln Datei in %1.</numerusform>
            <numerusform>Die Bibliothek ist aktuell: %Ln Dateien in %1.</numerusform>
        </translation>
    </message>
    <message>
        <source>  not removed: %1</source>
        <translation>  nicht entfernt: %1</translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded</source>
        <translation>
            <numerusform>%Ln Datei konnte nicht heruntergeladen werden</numerusform>
            <numerusform>%Ln Dateien konnten nicht heruntergeladen werden</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded (last cause: %1)</source>
        <translation>
            <numerusform>%Ln Datei konnte nicht heruntergeladen werden (letzte Ursache: %1)</numerusform>
            <numerusform>%Ln Dateien konnten nicht heruntergeladen werden (letzte Ursache: %1)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln obsolete files remain</source>
        <translation>
            <numerusform>%Ln veraltete Datei bleibt</numerusform>
            <numerusform>%Ln veraltete Dateien bleiben</numerusform>
        </translation>
    </message>
    <message>
        <source>the library is not up to date: %1</source>
        <translation>die Bibliothek ist nicht aktuell: %1</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>marker file not fetched</source>
        <translation>Markierungsdatei nicht geholt</translation>
    </message>
    <message>
        <source>media file not fetched</source>
        <translation>Mediendatei nicht geholt</translation>
    </message>
    <message>
        <source>  done     %1 (%2)</source>
        <translation>  fertig   %1 (%2)</translation>
    </message>
    <message>
        <source>: %1 failed (attempt %2)</source>
        <translation>: %1 fehlgeschlagen (Versuch %2)</translation>
    </message>
    <message>
        <source>: %1 failed (attempt %2: %3)</source>
        <translation>: %1 fehlgeschlagen (Versuch %2: %3)</translation>
    </message>
    <message>
        <source>  not downloaded: %1</source>
        <translation>  nicht heruntergeladen: %1</translation>
    </message>
    <message>
        <source>the distribution server %1 cannot be reached: %2 (for %3 s)</source>
        <translation>der Verteilserver %1 ist nicht erreichbar: %2 (seit %3 s)</translation>
    </message>
    <message>
        <source>no answer from the distribution server %1 within %2 s</source>
        <translation>keine Antwort vom Verteilserver %1 innerhalb von %2 s</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>ja</translation>
    </message>
    <message>
        <source>no</source>
        <translation>nein</translation>
    </message>
    <message>
        <source>no approval from the distribution server %1 within %2 s (approved: %3, enabled: %4)</source>
        <translation>keine Freigabe vom Verteilserver %1 innerhalb von %2 s (freigegeben: %3, aktiviert: %4)</translation>
    </message>
    <message>
        <source>the database set did not arrive within %1 s</source>
        <translation>der Datenbanksatz ist nicht innerhalb von %1 s eingetroffen</translation>
    </message>
    <message>
        <source>the check did not finish within %1 s</source>
        <translation>die Prüfung wurde nicht innerhalb von %1 s fertig</translation>
    </message>
    <message>
        <source>no byte downloaded for %1 s</source>
        <translation>seit %1 s kein Byte heruntergeladen</translation>
    </message>
    <message>
        <source>nothing moved for %1 s</source>
        <translation>seit %1 s keine Bewegung</translation>
    </message>
    <message>
        <source>the run&apos;s time limit of %1 s ran out</source>
        <translation>das Zeitlimit des Laufs von %1 s ist abgelaufen</translation>
    </message>
    <message>
        <source>Confirming: </source>
        <translation>Bestätigung: </translation>
    </message>
    <message>
        <source>Waiting for approval by the distribution server %1:%2</source>
        <translation>Warten auf die Freigabe durch den Verteilserver %1:%2</translation>
    </message>
    <message>
        <source>Waiting for the distribution server to name the media server</source>
        <translation>Warten, bis der Verteilserver den Medienserver nennt</translation>
    </message>
    <message>
        <source>Fetching the database set</source>
        <translation>Datenbanksatz wird geholt</translation>
    </message>
    <message>
        <source>: %1 (%2)</source>
        <translation>: %1 (%2)</translation>
    </message>
    <message numerus="yes">
        <source>Checking %Ln media files</source>
        <translation>
            <numerusform>%Ln Mediendatei wird geprüft</numerusform>
            <numerusform>%Ln Mediendateien werden geprüft</numerusform>
        </translation>
    </message>
    <message>
        <source>Media Distribution is on hold, try again later</source>
        <translation>Die Medienverteilung ist angehalten, bitte später erneut versuchen</translation>
    </message>
    <message>
        <source>Media server: %1</source>
        <translation>Medienserver: %1</translation>
    </message>
    <message>
        <source>the database set could not be fetched from the media server: %1 failed</source>
        <translation>der Datenbanksatz konnte nicht vom Medienserver geholt werden: %1 fehlgeschlagen</translation>
    </message>
    <message>
        <source>the database set could not be fetched from the media server: %1 failed: %2</source>
        <translation>der Datenbanksatz konnte nicht vom Medienserver geholt werden: %1 fehlgeschlagen: %2</translation>
    </message>
    <message>
        <source>the media database lists no files</source>
        <translation>die Mediendatenbank führt keine Dateien auf</translation>
    </message>
    <message>
        <source>Nothing to download or remove.</source>
        <translation>Nichts herunterzuladen oder zu entfernen.</translation>
    </message>
    <message numerus="yes">
        <source>To download: %Ln files, %1</source>
        <translation>
            <numerusform>Herunterzuladen: %Ln Datei, %1</numerusform>
            <numerusform>Herunterzuladen: %Ln Dateien, %1</numerusform>
        </translation>
    </message>
    <message>
        <source>changed</source>
        <translation>geändert</translation>
    </message>
    <message>
        <source>missing</source>
        <translation>fehlt</translation>
    </message>
    <message>
        <source>marker changed</source>
        <translation>Markierung geändert</translation>
    </message>
    <message>
        <source>marker missing</source>
        <translation>Markierung fehlt</translation>
    </message>
    <message>
        <source>To remove: %1</source>
        <translation>Zu entfernen: %1</translation>
    </message>
    <message>
        <source>  fetched  %1 (%2)</source>
        <translation>  geladen  %1 (%2)</translation>
    </message>
    <message>
        <source>the base directory %1 is not usable: %2 (see --base-dir)</source>
        <translation>das Basisverzeichnis %1 ist nicht verwendbar: %2 (siehe --base-dir)</translation>
    </message>
    <message numerus="yes">
        <source>%Ln obsolete files remain (they are removed once every file has been downloaded)</source>
        <translation>
            <numerusform>%Ln veraltete Datei bleibt (sie wird entfernt, sobald jede Datei heruntergeladen ist)</numerusform>
            <numerusform>%Ln veraltete Dateien bleiben (sie werden entfernt, sobald jede Datei heruntergeladen ist)</numerusform>
        </translation>
    </message>
    <message>
        <source> failed (attempt %1: %2), next attempt in %3 s</source>
        <translation> fehlgeschlagen (Versuch %1: %2), nächster Versuch in %3 s</translation>
    </message>
    <message numerus="yes">
        <source>; %Ln files were left for the next run</source>
        <translation>
            <numerusform>; %Ln Datei blieb für den nächsten Lauf</numerusform>
            <numerusform>; %Ln Dateien blieben für den nächsten Lauf</numerusform>
        </translation>
    </message>
    <message>
        <source>: %1</source>
        <translation>: %1</translation>
    </message>
</context>
<context>
    <name>XMLFile</name>
    <message>
        <source>Zelvo - Unreadable Settings File</source>
        <translation>Zelvo - Unlesbare Einstellungsdatei</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>The deployment settings cannot be read</source>
        <translation>Die Bereitstellungseinstellungen können nicht gelesen werden</translation>
    </message>
</context>
<context>
    <name>zelvo-update</name>
    <message>
        <source>no record of an update in %1</source>
        <translation>kein Bericht über eine Aktualisierung in %1</translation>
    </message>
    <message>
        <source>Try &apos;zelvo-update --help&apos;.</source>
        <translation>Siehe „zelvo-update --help“.</translation>
    </message>
    <message>
        <source>not configured: no distribution host (distribution/host in %1) and no system configuration (%2)</source>
        <translation>nicht eingerichtet: kein Verteilserver (distribution/host in %1) und keine Systemkonfiguration (%2)</translation>
    </message>
    <message>
        <source>no system type is chosen yet (there is no %1): choose one with --system-type KH, AH, DC or Personal on this run, or in the desktop program&apos;s preferences (Settings → Base Settings…); nothing was created or changed</source>
        <translation>noch kein Systemtyp gewählt (%1 fehlt): wählen Sie einen mit --system-type KH, AH, DC oder Personal bei diesem Aufruf oder in den Einstellungen des Desktop-Programms (Einstellungen → Grundeinstellungen…); es wurde nichts angelegt oder geändert</translation>
    </message>
</context>
<context>
    <name>zelvo-updater</name>
    <message>
        <source>Show this help.</source>
        <translation>Diese Hilfe anzeigen.</translation>
    </message>
    <message>
        <source>Show the version.</source>
        <translation>Die Version anzeigen.</translation>
    </message>
    <message>
        <source>Deployment settings file.</source>
        <translation>Datei der Bereitstellungseinstellungen.</translation>
    </message>
    <message>
        <source>Mirror the log to standard error.</source>
        <translation>Das Protokoll zusätzlich auf die Standardfehlerausgabe schreiben.</translation>
    </message>
    <message>
        <source>Keeps the congregation&apos;s media library up to date.</source>
        <translation>Hält die Medienbibliothek der Versammlung auf dem neuesten Stand.</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>unerwartetes Argument „%1“</translation>
    </message>
    <message>
        <source>Try &apos;zelvo-updater --help&apos;.</source>
        <translation>Siehe „zelvo-updater --help“.</translation>
    </message>
</context>
</TS>
