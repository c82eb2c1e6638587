<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>Campaign</name>
    <message>
        <source>the gateways: CSV with the columns name, port, dial, group, host</source>
        <translation>die Gateways: CSV mit den Spalten name, port, dial, group, host</translation>
    </message>
    <message>
        <source>the image every gateway gets (stored with the campaign)</source>
        <translation>das Abbild, das jedes Gateway bekommt (mit der Kampagne gespeichert)</translation>
    </message>
    <message>
        <source>tries after a failure, per gateway (default 2)</source>
        <translation>Versuche nach einem Fehlschlag, je Gateway (Vorgabe 2)</translation>
    </message>
    <message>
        <source>wait before the first retry, doubled after each (default 60s;
30s, 5m, 1h)</source>
        <translation>Wartezeit vor der ersten Wiederholung, nach jeder verdoppelt (Vorgabe 60s;
30s, 5m, 1h)</translation>
    </message>
    <message>
        <source>halt the campaign when more of a group fail (count or percentage;
none: never)</source>
        <translation>die Kampagne anhalten, wenn mehr aus einer Gruppe fehlschlagen (Anzahl oder Prozent;
none: nie)</translation>
    </message>
    <message>
        <source>new claims only inside this daily window, each host&apos;s local time
(none: any time)</source>
        <translation>neue Ansprüche nur in diesem täglichen Zeitfenster, Ortszeit jedes Rechners
(none: jederzeit)</translation>
    </message>
    <message>
        <source>how long a claim holds when its host stops renewing it
(default 6m: the guard time and a margin)</source>
        <translation>wie lange ein Anspruch hält, wenn sein Rechner ihn nicht mehr erneuert
(Vorgabe 6m: die Überwachungszeit und ein Zuschlag)</translation>
    </message>
    <message>
        <source>flashes at once (default 16)</source>
        <translation>gleichzeitige Flashvorgänge (Vorgabe 16)</translation>
    </message>
    <message>
        <source>JSON instead of text</source>
        <translation>JSON statt Text</translation>
    </message>
    <message>
        <source>CSV (RFC 4180) with a header row</source>
        <translation>CSV (RFC 4180) mit Kopfzeile</translation>
    </message>
    <message>
        <source>a spreadsheet FILE (.xlsx): counts as numbers, texts as texts</source>
        <translation>eine Tabellen-DATEI (.xlsx): Zahlen als Zahlen, Texte als Texte</translation>
    </message>
    <message>
        <source>redraw every two seconds until done</source>
        <translation>alle zwei Sekunden neu zeichnen, bis alles erledigt ist</translation>
    </message>
    <message>
        <source>the store: an SQLite FILE or postgresql://USER@HOST:PORT/DB</source>
        <translation>der Speicher: eine SQLite-DATEI oder postgresql://USER@HOST:PORT/DB</translation>
    </message>
    <message>
        <source>Stores a campaign: its image, the inventory and the settings. A bad row of the
inventory is refused with its line and column, and nothing is stored.</source>
        <translation>Speichert eine Kampagne: ihr Abbild, den Bestand und die Einstellungen. Eine fehlerhafte
Zeile des Bestands wird mit Zeile und Spalte abgewiesen, und nichts wird gespeichert.</translation>
    </message>
    <message>
        <source>Works the campaign until nothing is left that this host may do: claims
gateways one at a time, flashes each with --if-older, records each attempt.
Ctrl-C starts nothing new and stops the running flashes; a later run goes on.</source>
        <translation>Arbeitet die Kampagne ab, bis für diesen Rechner nichts mehr zu tun ist: beansprucht
Gateways eines nach dem anderen, flasht jedes mit --if-older, zeichnet jeden Versuch auf.
Strg-C beginnt nichts Neues und bricht die laufenden Flashvorgänge ab; ein späterer Lauf setzt fort.</translation>
    </message>
    <message>
        <source>Counts per group, the failure share against the threshold, the rate
and the time left.</source>
        <translation>Zählungen je Gruppe, der Anteil der Fehlschläge gegen die Schwelle, die Rate
und die verbleibende Zeit.</translation>
    </message>
    <message>
        <source>One row per gateway: its state, attempts, last reason and hint, the versions
before and after, and the ids of its records.</source>
        <translation>Eine Zeile je Gateway: sein Zustand, die Versuche, letzter Grund und Hinweis, die Versionen
vorher und nachher und die Kennungen seiner Aufzeichnungen.</translation>
    </message>
    <message>
        <source>Changes the campaign&apos;s settings; runs take them up with their next claim.</source>
        <translation>Ändert die Einstellungen der Kampagne; Läufe übernehmen sie mit ihrem nächsten Anspruch.</translation>
    </message>
    <message>
        <source>Goes on after a halt; the failures that caused it no longer count.</source>
        <translation>Setzt nach einem Halt fort; die Fehlschläge, die ihn auslösten, zählen nicht mehr.</translation>
    </message>
    <message>
        <source>The campaigns of the store, one per line.</source>
        <translation>Die Kampagnen des Speichers, eine je Zeile.</translation>
    </message>
    <message>
        <source>The campaign&apos;s image, settings and inventory.</source>
        <translation>Abbild, Einstellungen und Bestand der Kampagne.</translation>
    </message>
    <message>
        <source>Removes the campaign (not its records); refused while a run works on it.</source>
        <translation>Entfernt die Kampagne (nicht ihre Aufzeichnungen); abgewiesen, solange ein Lauf daran arbeitet.</translation>
    </message>
    <message>
        <source>usage:</source>
        <translation>Aufruf:</translation>
    </message>
    <message>
        <source>quorlix campaign COMMAND --help tells more of each.</source>
        <translation>quorlix campaign BEFEHL --help sagt mehr zu jedem.</translation>
    </message>
    <message>
        <source>--retries takes a number from 0 to 100, not %1</source>
        <translation>--retries nimmt eine Zahl von 0 bis 100, nicht %1</translation>
    </message>
    <message>
        <source>%1 takes a duration such as 30s, 5m or 1h, not %2</source>
        <translation>%1 nimmt eine Dauer wie 30s, 5m oder 1h, nicht %2</translation>
    </message>
    <message>
        <source>--window takes HH:MM-HH:MM (local time), not %1</source>
        <translation>--window nimmt HH:MM-HH:MM (Ortszeit), nicht %1</translation>
    </message>
    <message>
        <source>retries %1 after %2 (doubling), max failures %3, window %4, lease %5</source>
        <translation>Wiederholungen %1 nach %2 (verdoppelnd), höchstens Fehlschläge %3, Zeitfenster %4, Frist %5</translation>
    </message>
    <message>
        <source>--inventory FILE is needed</source>
        <translation>--inventory DATEI fehlt</translation>
    </message>
    <message>
        <source>--image FILE is needed</source>
        <translation>--image DATEI fehlt</translation>
    </message>
    <message>
        <source>cannot read the inventory %1: %2</source>
        <translation>der Bestand %1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>campaign %1: %2 gateways in %3 groups, image %4 (SHA-256 %5)</source>
        <translation>Kampagne %1: %2 Gateways in %3 Gruppen, Abbild %4 (SHA-256 %5)</translation>
    </message>
    <message>
        <source>halted</source>
        <translation>angehalten</translation>
    </message>
    <message>
        <source>campaign %1, created %2</source>
        <translation>Kampagne %1, angelegt %2</translation>
    </message>
    <message>
        <source>image %1 (%2), SHA-256 %3</source>
        <translation>Abbild %1 (%2), SHA-256 %3</translation>
    </message>
    <message>
        <source>unknown campaign command: %1</source>
        <translation>unbekannter Kampagnenbefehl: %1</translation>
    </message>
    <message>
        <source>the campaign&apos;s NAME is missing</source>
        <translation>der NAME der Kampagne fehlt</translation>
    </message>
    <message>
        <source>a campaign&apos;s name has 1 to 200 characters</source>
        <translation>der Name einer Kampagne hat 1 bis 200 Zeichen</translation>
    </message>
    <message>
        <source>--jobs takes a number from 1 to 1024, not %1</source>
        <translation>--jobs nimmt eine Zahl von 1 bis 1024, nicht %1</translation>
    </message>
    <message>
        <source>campaign %1 deleted; its records stay</source>
        <translation>Kampagne %1 gelöscht; ihre Aufzeichnungen bleiben</translation>
    </message>
    <message>
        <source>campaign %1 goes on</source>
        <translation>Kampagne %1 wird fortgesetzt</translation>
    </message>
    <message>
        <source>campaign %1: %2</source>
        <translation>Kampagne %1: %2</translation>
    </message>
    <message>
        <source>text after the closing quote</source>
        <translation>Text nach dem schließenden Anführungszeichen</translation>
    </message>
    <message>
        <source>a quoted field is not closed</source>
        <translation>ein Feld in Anführungszeichen ist nicht geschlossen</translation>
    </message>
    <message>
        <source>%1: line %2, column %3: %4</source>
        <translation>%1: Zeile %2, Spalte %3: %4</translation>
    </message>
    <message>
        <source>the inventory is empty</source>
        <translation>der Bestand ist leer</translation>
    </message>
    <message>
        <source>unknown column %1 (known: name, port, dial, group, host)</source>
        <translation>unbekannte Spalte %1 (bekannt: name, port, dial, group, host)</translation>
    </message>
    <message>
        <source>the column %1 appears twice</source>
        <translation>die Spalte %1 kommt zweimal vor</translation>
    </message>
    <message>
        <source>the column %1 is missing</source>
        <translation>die Spalte %1 fehlt</translation>
    </message>
    <message>
        <source>more fields than the header has columns (%1)</source>
        <translation>mehr Felder, als die Kopfzeile Spalten hat (%1)</translation>
    </message>
    <message>
        <source>the name is empty</source>
        <translation>der Name ist leer</translation>
    </message>
    <message>
        <source>the name %1 is taken by line %2</source>
        <translation>der Name %1 ist schon in Zeile %2 vergeben</translation>
    </message>
    <message>
        <source>the port is empty</source>
        <translation>der Port ist leer</translation>
    </message>
    <message>
        <source>%1 is no network port (rfc2217://HOST:PORT or tcp://HOST:PORT)</source>
        <translation>%1 ist kein Netzwerkport (rfc2217://HOST:PORT oder tcp://HOST:PORT)</translation>
    </message>
    <message>
        <source>a dialled gateway&apos;s port is the modem&apos;s local port</source>
        <translation>der Port eines angewählten Gateways ist der lokale Port des Modems</translation>
    </message>
    <message>
        <source>the inventory lists no gateway</source>
        <translation>der Bestand nennt kein Gateway</translation>
    </message>
    <message>
        <source>%1: flashing on %2 (attempt %3)</source>
        <translation>%1: wird an %2 geflasht (Versuch %3)</translation>
    </message>
    <message>
        <source>%1: flashing on %2 (attempt %3, claim of %4 ran out)</source>
        <translation>%1: wird an %2 geflasht (Versuch %3, Anspruch von %4 abgelaufen)</translation>
    </message>
    <message>
        <source>%1: written (%2 -&gt; %3)</source>
        <translation>%1: geschrieben (%2 -&gt; %3)</translation>
    </message>
    <message>
        <source>%1: current already (%2)</source>
        <translation>%1: bereits aktuell (%2)</translation>
    </message>
    <message>
        <source>%1: failed (%2), tried again at %3</source>
        <translation>%1: fehlgeschlagen (%2), neuer Versuch um %3</translation>
    </message>
    <message>
        <source>%1: failed (%2)</source>
        <translation>%1: fehlgeschlagen (%2)</translation>
    </message>
    <message>
        <source>%1: stopped, left for a later run</source>
        <translation>%1: abgebrochen, bleibt für einen späteren Lauf</translation>
    </message>
    <message>
        <source>interrupted; campaign run goes on from here</source>
        <translation>unterbrochen; campaign run setzt hier fort</translation>
    </message>
    <message>
        <source>the campaign is gone</source>
        <translation>die Kampagne gibt es nicht mehr</translation>
    </message>
    <message>
        <source>halted: too many failures (see campaign status; campaign resume goes on)</source>
        <translation>angehalten: zu viele Fehlschläge (siehe campaign status; campaign resume setzt fort)</translation>
    </message>
    <message>
        <source>outside the window %1; nothing new starts until it opens</source>
        <translation>außerhalb des Zeitfensters %1; nichts Neues beginnt, bis es sich öffnet</translation>
    </message>
    <message>
        <source>nothing left for this host</source>
        <translation>nichts mehr für diesen Rechner</translation>
    </message>
    <message>
        <source>campaign %1 on %2: %3 written, %4 current, %5 failed; %6</source>
        <translation>Kampagne %1 auf %2: %3 geschrieben, %4 aktuell, %5 fehlgeschlagen; %6</translation>
    </message>
    <message>
        <source>the image stored with campaign %1 is damaged</source>
        <translation>das mit Kampagne %1 gespeicherte Abbild ist beschädigt</translation>
    </message>
    <message>
        <source>campaign %1: image %2, %3</source>
        <translation>Kampagne %1: Abbild %2, %3</translation>
    </message>
    <message>
        <source>HALTED: %1 of %2 gateways of group %3 failed, more than the %4 allowed (--max-failures %5); campaign resume goes on</source>
        <translation>ANGEHALTEN: %1 von %2 Gateways der Gruppe %3 sind fehlgeschlagen, mehr als die erlaubten %4 (--max-failures %5); campaign resume setzt fort</translation>
    </message>
    <message>
        <source>group %1: %2</source>
        <translation>Gruppe %1: %2</translation>
    </message>
    <message>
        <source>failed %1 of %2 allowed</source>
        <translation>fehlgeschlagen %1 von %2 erlaubten</translation>
    </message>
    <message>
        <source>rate %1 per minute over the last 10 minutes; time left %2</source>
        <translation>Rate %1 pro Minute in den letzten 10 Minuten; verbleibende Zeit %2</translation>
    </message>
    <message>
        <source>%1 gateways: %2 pending, %3 claimed, %4 written, %5 current, %6 failed</source>
        <translation>%1 Gateways: %2 offen, %3 beansprucht, %4 geschrieben, %5 aktuell, %6 fehlgeschlagen</translation>
    </message>
    <message>
        <source>%1 retrying, next at %2</source>
        <translation>%1 warten auf Wiederholung, nächste um %2</translation>
    </message>
    <message>
        <source>%1 attempts</source>
        <translation>%1 Versuche</translation>
    </message>
    <message>
        <source>--max-failures takes a count or a percentage (5 or 5%), not %1</source>
        <translation>--max-failures nimmt eine Anzahl oder einen Prozentsatz (5 oder 5%), nicht %1</translation>
    </message>
    <message>
        <source>campaign tables: %1</source>
        <translation>Kampagnentabellen: %1</translation>
    </message>
    <message>
        <source>a campaign named %1 exists already</source>
        <translation>eine Kampagne namens %1 gibt es schon</translation>
    </message>
    <message>
        <source>no campaign named %1</source>
        <translation>keine Kampagne namens %1</translation>
    </message>
    <message>
        <source>campaign %1 is being worked on (by %2); not deleted</source>
        <translation>an Kampagne %1 wird gearbeitet (von %2); nicht gelöscht</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>serial port: COM1 (= /dev/ttyS0), ttyUSB0 (= /dev/ttyUSB0) or a path,
such as a link to one, or a serial device server on the network:
rfc2217://HOST:PORT (RFC 2217) or tcp://HOST:PORT (raw); repeatable</source>
        <translation>serieller Port: COM1 (= /dev/ttyS0), ttyUSB0 (= /dev/ttyUSB0) oder ein Pfad,
etwa ein Link darauf, oder ein Geräteserver im Netz:
rfc2217://HOST:PORT (RFC 2217) oder tcp://HOST:PORT (roh); wiederholbar</translation>
    </message>
    <message>
        <source>answer OK when the device&apos;s firmware is not older than the image</source>
        <translation>mit OK antworten, wenn die Firmware des Geräts nicht älter als das Abbild ist</translation>
    </message>
    <message>
        <source>answer Cancel to that question (the default without a terminal)</source>
        <translation>diese Frage mit Abbrechen beantworten (Vorgabe ohne Terminal)</translation>
    </message>
    <message>
        <source>write the communication log of every port to FILE as the run goes</source>
        <translation>das Kommunikationsprotokoll jedes Ports laufend in FILE schreiben</translation>
    </message>
    <message>
        <source>no progress, only the results and the summary</source>
        <translation>kein Fortschritt, nur die Ergebnisse und die Zusammenfassung</translation>
    </message>
    <message>
        <source>one JSON object per line for every event of every port, and
nothing else on standard output; no question is asked</source>
        <translation>ein JSON-Objekt pro Zeile für jedes Ereignis jedes Ports und
sonst nichts auf der Standardausgabe; es wird nichts gefragt</translation>
    </message>
    <message>
        <source>reach the gateway through a Hayes modem on the port: dial
NUMBER (digits, * # , W; blanks and - ( ) are dropped),
flash once connected, hang up</source>
        <translation>das Gateway über ein Hayes-Modem am Port erreichen: NUMBER
wählen (Ziffern, * # , W; Leerzeichen und - ( ) entfallen),
nach dem Verbinden flashen, auflegen</translation>
    </message>
    <message>
        <source>initialisation command sent to the modem before the dial,
e.g. ATE0V1</source>
        <translation>Initialisierungsbefehl an das Modem vor dem Wählen,
z. B. ATE0V1</translation>
    </message>
    <message>
        <source>dial with pulses (ATDP) instead of tones (ATDT)</source>
        <translation>im Impulswahlverfahren (ATDP) statt mit Tönen (ATDT) wählen</translation>
    </message>
    <message>
        <source>seconds the modem may take to connect (default 60)</source>
        <translation>Sekunden, die das Modem zum Verbinden haben darf (Vorgabe 60)</translation>
    </message>
    <message>
        <source>exit 1 when a success was not confirmed by the device (no end
answer within 8000 ms of the write command)</source>
        <translation>mit 1 enden, wenn das Gerät einen Erfolg nicht bestätigt hat (keine
Endantwort binnen 8000 ms nach dem Schreibbefehl)</translation>
    </message>
    <message>
        <source>this text</source>
        <translation>dieser Text</translation>
    </message>
    <message>
        <source>option %1 takes no value</source>
        <translation>die Option %1 nimmt keinen Wert</translation>
    </message>
    <message>
        <source>unexpected argument: %1</source>
        <translation>unerwartetes Argument: %1</translation>
    </message>
    <message>
        <source>port given twice: %1</source>
        <translation>Port doppelt angegeben: %1</translation>
    </message>
    <message>
        <source>%1 and %2 exclude each other</source>
        <translation>%1 und %2 schließen einander aus</translation>
    </message>
    <message>
        <source>--dial takes exactly one --port (the modem&apos;s)</source>
        <translation>--dial verlangt genau einen --port (den des Modems)</translation>
    </message>
    <message>
        <source>--dial-timeout needs seconds from 1 to 3600</source>
        <translation>--dial-timeout verlangt Sekunden von 1 bis 3600</translation>
    </message>
    <message>
        <source>--init, --pulse and --dial-timeout go with --dial</source>
        <translation>--init, --pulse und --dial-timeout gehören zu --dial</translation>
    </message>
    <message>
        <source>missing --port</source>
        <translation>--port fehlt</translation>
    </message>
    <message>
        <source>interrupted (signal %1) while connecting to the device server</source>
        <translation>abgebrochen (Signal %1) beim Verbinden mit dem Geräteserver</translation>
    </message>
    <message>
        <source>interrupted (signal %1) after the write command: the gateway may have written the image</source>
        <translation>abgebrochen (Signal %1) nach dem Schreibbefehl: das Gateway hat das Abbild möglicherweise geschrieben</translation>
    </message>
    <message>
        <source>interrupted (signal %1) before flash mode</source>
        <translation>abgebrochen (Signal %1) vor dem Flashmodus</translation>
    </message>
    <message>
        <source>interrupted (signal %1) during the blocks (%2 of %3 acknowledged)</source>
        <translation>abgebrochen (Signal %1) während der Blöcke (%2 von %3 bestätigt)</translation>
    </message>
    <message>
        <source>interrupted (signal %1) while leaving flash mode without writing</source>
        <translation>abgebrochen (Signal %1) beim Verlassen des Flashmodus ohne Schreiben</translation>
    </message>
    <message>
        <source>the gateway has version %1 and the image %2, which is not newer; --yes writes it anyway</source>
        <translation>das Gateway hat die Version %1 und das Abbild %2, das nicht neuer ist; --yes schreibt es trotzdem</translation>
    </message>
    <message>
        <source>the shipped firmware images are missing from the program</source>
        <translation>die mitgelieferten Firmware-Abbilder fehlen im Programm</translation>
    </message>
    <message>
        <source>not started: another port named cannot be used</source>
        <translation>nicht gestartet: ein anderer genannter Port ist nicht nutzbar</translation>
    </message>
    <message>
        <source>cannot write the trace file %1</source>
        <translation>die Trace-Datei %1 lässt sich nicht schreiben</translation>
    </message>
    <message>
        <source>(no message)</source>
        <translation>(keine Meldung)</translation>
    </message>
    <message>
        <source>the number holds %1, which a modem would take for a command (allowed: digits, * # , W, blanks and - ( ))</source>
        <translation>die Rufnummer enthält %1, was ein Modem als Befehl nähme (erlaubt: Ziffern, * # , W, Leerzeichen und - ( ))</translation>
    </message>
    <message>
        <source>a control character</source>
        <translation>ein Steuerzeichen</translation>
    </message>
    <message>
        <source>the number is empty</source>
        <translation>die Rufnummer ist leer</translation>
    </message>
    <message>
        <source>the number is longer than %1 digits</source>
        <translation>die Rufnummer hat mehr als %1 Ziffern</translation>
    </message>
    <message>
        <source>the initialisation command must start with AT</source>
        <translation>der Initialisierungsbefehl muss mit AT beginnen</translation>
    </message>
    <message>
        <source>the initialisation command is longer than %1 characters</source>
        <translation>der Initialisierungsbefehl ist länger als %1 Zeichen</translation>
    </message>
    <message>
        <source>the initialisation command holds a control character</source>
        <translation>der Initialisierungsbefehl enthält ein Steuerzeichen</translation>
    </message>
    <message>
        <source>the initialisation command holds +++</source>
        <translation>der Initialisierungsbefehl enthält +++</translation>
    </message>
    <message>
        <source>open the window with DEV preselected</source>
        <translation>das Fenster mit DEV vorgewählt öffnen</translation>
    </message>
    <message>
        <source>program and image versions</source>
        <translation>Programm- und Abbildversionen</translation>
    </message>
    <message>
        <source>a JSON array of objects with the keys name, kind, description,
vid, pid, serial, by_id and console (null where unknown)</source>
        <translation>ein JSON-Array von Objekten mit den Schlüsseln name, kind, description,
vid, pid, serial, by_id und console (null, wo unbekannt)</translation>
    </message>
    <message>
        <source>(see %1 --help)</source>
        <translation>(siehe %1 --help)</translation>
    </message>
    <message>
        <source>%1 (variant %2): version %3, %4 non-erased blocks</source>
        <translation>%1 (Variante %2): Version %3, %4 nicht gelöschte Blöcke</translation>
    </message>
    <message>
        <source>usage: quorlix ports [--json]

Lists the serial ports, one per line with what each is: its kind, USB ids,
serial number, driver, stable /dev/serial/by-id link, and whether it is the
system console.

</source>
        <translation>Aufruf: quorlix ports [--json]

Listet die seriellen Ports, je Zeile einen mit seinen Angaben: Art, USB-IDs,
Seriennummer, Treiber, fester Link unter /dev/serial/by-id und ob er die
Systemkonsole ist.

</translation>
    </message>
    <message>
        <source>no display for the window (DISPLAY is not set); without one use `quorlix flash --port PORT`</source>
        <translation>keine Anzeige für das Fenster (DISPLAY ist nicht gesetzt); ohne Anzeige `quorlix flash --port PORT` verwenden</translation>
    </message>
    <message>
        <source>--port opens the window and goes with no command</source>
        <translation>--port öffnet das Fenster und steht ohne Befehl</translation>
    </message>
    <message>
        <source>unknown command: %1</source>
        <translation>unbekannter Befehl: %1</translation>
    </message>
    <message>
        <source>language of every message: de (German) or en
(English); without it the locale decides</source>
        <translation>Sprache aller Meldungen: de (Deutsch) oder en
(Englisch); ohne die Option entscheidet das Gebietsschema</translation>
    </message>
    <message>
        <source>--lang takes de or en, not %1</source>
        <translation>--lang nimmt de oder en, nicht %1</translation>
    </message>
    <message>
        <source>unknown option: %1</source>
        <translation>unbekannte Option: %1</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 braucht einen Wert</translation>
    </message>
    <message>
        <source>%1 given twice</source>
        <translation>%1 doppelt angegeben</translation>
    </message>
    <message>
        <source>write only a gateway whose version is older than the image&apos;s;
leave any other unwritten as already-current (exit 0);
asks nothing, so it goes with neither --yes nor --no</source>
        <translation>nur ein Gateway schreiben, dessen Version älter als die des Abbilds ist;
jedes andere ungeschrieben als already-current lassen (Exit 0);
fragt nichts und geht daher weder mit --yes noch mit --no</translation>
    </message>
    <message>
        <source>keep the record of every port&apos;s run in this SQLite FILE, or in
the PostgreSQL database postgresql://USER@HOST:PORT/DB (password
from PGPASSWORD or ~/.pgpass); default: ~/.local/share/quorlix/records.sqlite</source>
        <translation>die Aufzeichnung des Laufs jedes Ports in dieser SQLite-Datei FILE
oder in der PostgreSQL-Datenbank postgresql://USER@HOST:PORT/DB ablegen
(Passwort aus PGPASSWORD oder ~/.pgpass); Vorgabe: ~/.local/share/quorlix/records.sqlite</translation>
    </message>
    <message>
        <source>keep no record of the run</source>
        <translation>keine Aufzeichnung des Laufs ablegen</translation>
    </message>
    <message>
        <source>usage: quorlix flash --port DEV [--port DEV2 ...] [--image FILE] [--yes | --no]
                     [--trace FILE] [--quiet | --json] [--require-confirmation]
                     [--if-older] [--records FILE|URL | --no-records]
       quorlix flash --port DEV --dial NUMBER [--init AT...] [--pulse] [--dial-timeout S] ...

Flashes the gateway on every named port at once and prints each port&apos;s result.

</source>
        <translation>Aufruf: quorlix flash --port DEV [--port DEV2 ...] [--image FILE] [--yes | --no]
                      [--trace FILE] [--quiet | --json] [--require-confirmation]
                      [--if-older] [--records FILE|URL | --no-records]
        quorlix flash --port DEV --dial NUMBER [--init AT...] [--pulse] [--dial-timeout S] ...

Flasht das Gateway an jedem genannten Port zugleich und gibt das Ergebnis jedes Ports aus.

</translation>
    </message>
    <message>
        <source>already current: the gateway has version %1, the image %2; not written</source>
        <translation>schon aktuell: das Gateway hat die Version %1, das Abbild %2; nicht geschrieben</translation>
    </message>
    <message>
        <source>only runs on this port, named as in the run</source>
        <translation>nur Läufe an diesem Port, so benannt wie im Lauf</translation>
    </message>
    <message>
        <source>one JSON object per record and line</source>
        <translation>ein JSON-Objekt je Aufzeichnung und Zeile</translation>
    </message>
    <message>
        <source>the store to list: an SQLite FILE or postgresql://USER@HOST:PORT/DB</source>
        <translation>der zu listende Speicher: eine SQLite-Datei FILE oder postgresql://USER@HOST:PORT/DB</translation>
    </message>
    <message>
        <source>no store: nothing to list</source>
        <translation>kein Speicher: nichts zu listen</translation>
    </message>
    <message>
        <source>--no-records leaves no store to list</source>
        <translation>--no-records lässt keinen Speicher zum Listen</translation>
    </message>
    <message>
        <source>%1 more record(s) wait in %2 until a run can write them to the store</source>
        <translation>weitere %1 Aufzeichnung(en) warten in %2, bis ein Lauf sie in den Speicher schreiben kann</translation>
    </message>
    <message>
        <source>usage: quorlix flash --port DEV [--port DEV2 ...] [--image FILE] [--yes | --no]
                     [--trace FILE] [--quiet | --json] [--if-older]
                     [--records FILE|URL | --no-records]
       quorlix flash --help    the flash options in full
       quorlix ports [--json]  serial ports, one per line with what each is
       quorlix station --port DEV [--port DEV2 ...] [--image FILE] [--always] [--json]
                               gateway after gateway, unattended (see station --help)
       quorlix records [--since TIME] [--port DEV] [--outcome O] [--csv | --json]
                               the record of every run, newest first
       quorlix [--port DEV]    the window, with DEV preselected

</source>
        <translation>Aufruf: quorlix flash --port DEV [--port DEV2 ...] [--image FILE] [--yes | --no]
                      [--trace FILE] [--quiet | --json] [--if-older]
                      [--records FILE|URL | --no-records]
        quorlix flash --help    alle Optionen zum Flashen
        quorlix ports [--json]  serielle Ports, je Zeile einer mit seiner Art
        quorlix station --port DEV [--port DEV2 ...] [--image FILE] [--always] [--json]
                                Gateway um Gateway, unbeaufsichtigt (siehe station --help)
        quorlix records [--since TIME] [--port DEV] [--outcome O] [--csv | --json]
                                die Aufzeichnung jedes Laufs, die neueste zuerst
        quorlix [--port DEV]    das Fenster, mit DEV vorgewählt

</translation>
    </message>
    <message>
        <source>flash this image for every controller variant: a 131072-byte
binary file, S-records, Intel HEX or ELF (see Image files below)</source>
        <translation>dieses Abbild für jede Controller-Variante flashen: eine 131072 Bytes
große Binärdatei, S-Records, Intel-HEX oder ELF (siehe Abbilddateien unten)</translation>
    </message>
    <message>
        <source>
Image files: what FILE holds says how it is read, never its name: S-records,
Intel HEX, a 32-bit ELF file (its loadable segments at their load addresses),
or else a binary file whose first 131072 bytes are the flash. A record file
places its data within the flash at 0E0000h-0FFFFFh, each byte once, and ends
with its end record (S7, S8 or S9; Intel HEX type 01) or, for S-records, with an
S5 or S6 that counts every data record before it; what a file leaves out is
erased (0xFF). The version is the first two bytes of the flash.
</source>
        <translation>
Abbilddateien: was FILE enthält, sagt, wie sie gelesen wird, nie ihr Name:
S-Records, Intel-HEX, eine 32-Bit-ELF-Datei (ihre ladbaren Segmente an ihren
Ladeadressen) oder sonst eine Binärdatei, deren erste 131072 Bytes der Flash
sind. Eine Datensatzdatei legt ihre Daten im Flash 0E0000h-0FFFFFh ab, jedes
Byte einmal, und endet mit ihrem Endesatz (S7, S8 oder S9; Intel-HEX Typ 01)
oder, bei S-Records, mit einem S5 oder S6, der jeden Datensatz davor zählt; was
eine Datei auslässt, ist gelöscht (0xFF). Die Version sind die ersten zwei Bytes
des Flashs.
</translation>
    </message>
    <message>
        <source>only runs started at or after TIME: today, yesterday, -8h, -30m,
-2d, 2024-05-01, 21:23, 2024-05-01T10:00 (local time) or
2024-05-01T08:00Z</source>
        <translation>nur Läufe, die zu oder nach TIME begannen: today, yesterday, -8h, -30m,
-2d, 2024-05-01, 21:23, 2024-05-01T10:00 (Ortszeit) oder
2024-05-01T08:00Z</translation>
    </message>
    <message>
        <source>only runs started before TIME, written as for --since</source>
        <translation>nur Läufe, die vor TIME begannen, geschrieben wie bei --since</translation>
    </message>
    <message>
        <source>only runs with one of these outcomes, comma-separated: written,
already-current, not-written, device-error, time-out, failed,
unknown</source>
        <translation>nur Läufe mit einem dieser Ergebnisse, durch Kommas getrennt: written,
already-current, not-written, device-error, time-out, failed,
unknown</translation>
    </message>
    <message>
        <source>counts per outcome, the yield and the most frequent reasons</source>
        <translation>Anzahl je Ergebnis, die Ausbeute und die häufigsten Gründe</translation>
    </message>
    <message>
        <source>the summary per day, port, host, image or reason
(implies --summary)</source>
        <translation>die Zusammenfassung je Tag, Port, Rechner, Abbild oder Grund
(schließt --summary ein)</translation>
    </message>
    <message>
        <source>CSV (RFC 4180) with a header row, for scripts</source>
        <translation>CSV (RFC 4180) mit Kopfzeile, für Skripte</translation>
    </message>
    <message>
        <source>a spreadsheet FILE (.xlsx) with dates, numbers and texts as such</source>
        <translation>eine Tabellendatei FILE (.xlsx) mit Datum, Zahlen und Texten als solchen</translation>
    </message>
    <message>
        <source>%1 takes today, yesterday, -8h, -30m, -2d, a date, a time of day or a date and time, not %2</source>
        <translation>%1 nimmt today, yesterday, -8h, -30m, -2d, ein Datum, eine Uhrzeit oder Datum und Uhrzeit, nicht %2</translation>
    </message>
    <message>
        <source>unknown outcome &quot;%1&quot;; the outcomes are %2</source>
        <translation>unbekanntes Ergebnis „%1“; die Ergebnisse sind %2</translation>
    </message>
    <message>
        <source>usage: quorlix records [--since TIME] [--until TIME] [--port DEV]
                       [--outcome OUTCOME,...] [--summary [--by GROUP]]
                       [--csv | --json | --xlsx FILE] [--records FILE|URL]

Lists the records of the flash runs kept in the store, newest first: when each
run started (local time with its offset), the port, the outcome and its
reason, the exit status, the device&apos;s version before, the image&apos;s version,
SHA-256 and file, the seconds, the blocks sent and the host; CSV, JSON and the
spreadsheet hold every field, times in UTC. --summary counts the outcomes
instead, with the yield (written of all runs but those already current).

</source>
        <translation>Aufruf: quorlix records [--since TIME] [--until TIME] [--port DEV]
                       [--outcome OUTCOME,...] [--summary [--by GROUP]]
                       [--csv | --json | --xlsx FILE] [--records FILE|URL]

Listet die Aufzeichnungen der Flash-Läufe im Speicher, neueste zuerst: wann jeder
Lauf begann (Ortszeit mit Abstand zu UTC), den Port, das Ergebnis und seinen
Grund, den Exit-Status, die Version des Geräts vorher, Version, SHA-256 und
Datei des Abbilds, die Sekunden, die gesendeten Blöcke und den Rechner; CSV,
JSON und die Tabellendatei enthalten jedes Feld, Zeiten in UTC. --summary zählt
stattdessen die Ergebnisse, mit der Ausbeute (geschrieben von allen Läufen
außer den bereits aktuellen).

</translation>
    </message>
    <message>
        <source>--by takes day, port, host, image or reason, not %1</source>
        <translation>--by nimmt day, port, host, image oder reason, nicht %1</translation>
    </message>
    <message>
        <source>copy the SQLite store to FILE, consistent while stations write,
instead of listing</source>
        <translation>den SQLite-Speicher nach FILE kopieren, stimmig auch während Stationen schreiben,
statt zu listen</translation>
    </message>
    <message>
        <source>%1 backed up to %2</source>
        <translation>%1 nach %2 gesichert</translation>
    </message>
    <message>
        <source>
Exit status: 0 every port written (or already current with --if-older), 1 a
device reported an error or a run failed, 2 the guard timer ended a run, 3 a run
was cancelled or left flash mode without writing, 64 usage error, 66 image file
not readable. An interrupt (Ctrl-C) or TERM ends every run, closes its port and
exits with 128 + the signal&apos;s number.

With --json each line is one of:
  {&quot;event&quot;: &quot;start&quot;, &quot;port&quot;: P}
  {&quot;event&quot;: &quot;answer&quot;, &quot;port&quot;: P, &quot;variant&quot;: N, &quot;version&quot;: &quot;MAJOR.MINOR&quot; or null}
  {&quot;event&quot;: &quot;progress&quot;, &quot;port&quot;: P, &quot;done&quot;: BLOCKS, &quot;total&quot;: BLOCKS}
  {&quot;event&quot;: &quot;result&quot;, &quot;port&quot;: P, &quot;text&quot;: T, &quot;outcome&quot;: O, &quot;reason&quot;: W,
   &quot;exit&quot;: N, &quot;confirmed&quot;: true|false, &quot;seconds&quot;: S, &quot;hint&quot;: H or null, &quot;record&quot;: R,
   &quot;record_id&quot;: ID or null, &quot;started_utc&quot;: T, &quot;ended_utc&quot;: T,
   &quot;image_version&quot;: V or null, &quot;image_sha256&quot;: H or null}
T is the result text and H what to check or do after a failure, both in the
language of the run (scripts read O, which never changes with it): one of
written, not-written, device-error, time-out, failed, already-current (with
--if-older), unknown (stopped after the write command, before the device&apos;s end
answer: it may hold the new image); exit is that port&apos;s exit status; confirmed
is true when the device&apos;s own end answer decided the outcome. W says why, in one
word that never changes: written, unconfirmed, already-current, not-newer,
cancelled, unknown-variant, device-left, device-error, guard-time-out,
port-missing, permission, port-busy, not-a-port, port-error, no-answer,
silent-during-blocks, repeats-exhausted, link-failed, network, not-transparent,
connection-closed, carrier-lost, dial-failed, image-file, interrupted,
interrupted-after-write (the README lists every reason, with those of the
window, station and records). R says where the run&apos;s record went: written (to
the store), pending (the store could not take it: it waits in a spool file in
~/.local/share/quorlix and is written by the next run that can), failed (not
even the spool could keep it) or off (--no-records). The store never changes a
run&apos;s exit status.

Examples:
  quorlix flash --port /dev/ttyUSB0 --port /dev/ttyUSB1 --yes --trace flash.log
  quorlix flash --port /dev/ttyUSB0 --if-older --records postgresql://bench@db.example:5432/flash
  quorlix flash --port rfc2217://192.168.10.20:2217 --yes
  quorlix flash --port /dev/ttyACM0 --dial &quot;0711 123456&quot; --init ATE0 --yes
</source>
        <translation>
Exit-Status: 0 jeder Port geschrieben (oder mit --if-older schon aktuell), 1 ein
Gerät meldete einen Fehler oder ein Lauf scheiterte, 2 der Wächter-Timer beendete
einen Lauf, 3 ein Lauf wurde abgebrochen oder verließ den Flashmodus ohne Schreiben,
64 Aufruffehler, 66 Abbilddatei nicht lesbar. Ein Interrupt (Strg-C) oder TERM
beendet jeden Lauf, schließt seinen Port und endet mit 128 + der Nummer des Signals.

Mit --json ist jede Zeile eine von:
  {&quot;event&quot;: &quot;start&quot;, &quot;port&quot;: P}
  {&quot;event&quot;: &quot;answer&quot;, &quot;port&quot;: P, &quot;variant&quot;: N, &quot;version&quot;: &quot;MAJOR.MINOR&quot; oder null}
  {&quot;event&quot;: &quot;progress&quot;, &quot;port&quot;: P, &quot;done&quot;: BLOCKS, &quot;total&quot;: BLOCKS}
  {&quot;event&quot;: &quot;result&quot;, &quot;port&quot;: P, &quot;text&quot;: T, &quot;outcome&quot;: O, &quot;reason&quot;: W,
   &quot;exit&quot;: N, &quot;confirmed&quot;: true|false, &quot;seconds&quot;: S, &quot;hint&quot;: H oder null, &quot;record&quot;: R,
   &quot;record_id&quot;: ID oder null, &quot;started_utc&quot;: T, &quot;ended_utc&quot;: T,
   &quot;image_version&quot;: V oder null, &quot;image_sha256&quot;: H oder null}
T ist der Ergebnistext und H, was nach einem Fehler zu prüfen oder zu tun ist, beide
in der Sprache des Laufs (Skripte lesen O, das sich nie mit ihr ändert): eines von
written, not-written, device-error, time-out, failed, already-current (mit
--if-older), unknown (nach dem Schreibbefehl vor der Endantwort des Geräts
angehalten: es hat das Abbild vielleicht); exit ist der Exit-Status dieses
Ports; confirmed ist true, wenn die eigene Endantwort des Geräts das Ergebnis
bestimmte. W sagt in einem Wort, das sich nie ändert, warum: written, unconfirmed,
already-current, not-newer, cancelled, unknown-variant, device-left, device-error,
guard-time-out, port-missing, permission, port-busy, not-a-port, port-error,
no-answer, silent-during-blocks, repeats-exhausted, link-failed, network,
not-transparent, connection-closed, carrier-lost, dial-failed, image-file,
interrupted, interrupted-after-write (das README nennt jeden Grund, auch die des
Fensters, der Station, der Aufzeichnungen). R sagt, wohin die Aufzeichnung des
Laufs ging: written (in den Speicher), pending (der Speicher nahm sie nicht an:
sie wartet in einer Spool-Datei in ~/.local/share/quorlix und wird vom nächsten
Lauf geschrieben, der es kann), failed (nicht einmal der Spool konnte sie
aufnehmen) oder off (--no-records). Der Speicher ändert nie den Exit-Status eines
Laufs.

Beispiele:
  quorlix flash --port /dev/ttyUSB0 --port /dev/ttyUSB1 --yes --trace flash.log
  quorlix flash --port /dev/ttyUSB0 --if-older --records postgresql://bench@db.example:5432/flash
  quorlix flash --port rfc2217://192.168.10.20:2217 --yes
  quorlix flash --port /dev/ttyACM0 --dial &quot;0711 123456&quot; --init ATE0 --yes
</translation>
    </message>
    <message>
        <source>       quorlix campaign create|run|status|report|set|resume|list|show|delete ...
                               a fleet of gateways brought to one image (see campaign --help)

</source>
        <translation>       quorlix campaign create|run|status|report|set|resume|list|show|delete ...
                               eine Flotte von Gateways auf ein Abbild bringen (siehe campaign --help)

</translation>
    </message>
    <message>
        <source>only the attempts of this campaign</source>
        <translation>nur die Versuche dieser Kampagne</translation>
    </message>
</context>
<context>
    <name>FlashRun</name>
    <message>
        <source>No connection: the modem did not connect within %1 s, flashing is stopped !</source>
        <translation>Keine Verbindung: das Modem hat nicht innerhalb von %1 s verbunden, das Flashen wird beendet !</translation>
    </message>
    <message>
        <source>Invalid number or modem initialisation, flashing is stopped !</source>
        <translation>Ungültige Rufnummer oder Modem-Initialisierung, das Flashen wird beendet !</translation>
    </message>
    <message>
        <source>No connection: the modem says &quot;%1&quot;, flashing is stopped !</source>
        <translation>Keine Verbindung: das Modem meldet &quot;%1&quot;, das Flashen wird beendet !</translation>
    </message>
    <message>
        <source>The version%1 of your gateway is current.<byte value="xd"/>Write the version%2anyway ?</source>
        <translation>Die Version%1 ihres Gateways ist aktuell.<byte value="xd"/>Soll trotzdem die Version%2geschrieben werden ?</translation>
    </message>
    <message>
        <source>An error occurred, flashing is stopped !<byte value="xd"/>Place:%1, Code:%2, Noise:%3</source>
        <translation>Es ist ein Fehler aufgetreten, das Flashen wird beendet !<byte value="xd"/>Ort:%1, Code:%2, Art:%3</translation>
    </message>
    <message>
        <source>Gateway variant %1 is not supported, not flashed !!!</source>
        <translation>Gateway-Variante %1 wird nicht unterstützt, nicht geflasht !!!</translation>
    </message>
    <message>
        <source>Flashing the gateway cancelled, please restart the gateway !!!</source>
        <translation>Gateway Flashen abgebrochen, bitte Gateway neu starten !!!</translation>
    </message>
    <message>
        <source>Gateway flashed successfully !!!</source>
        <translation>Gateway erfolgreich geflasht !!!</translation>
    </message>
    <message>
        <source>Flash mode left without writing</source>
        <translation>Flashmodus ohne Schreiben verlassen</translation>
    </message>
    <message>
        <source>Flasher flashed successfully !!!</source>
        <translation>Flasher erfolgreich geflasht !!!</translation>
    </message>
    <message>
        <source>An error occurred, not flashed !!!</source>
        <translation>Fehler aufgetreten, nicht geflasht !!!</translation>
    </message>
    <message>
        <source>TimeOut Error!<byte value="xd"/>Flashing has failed<byte value="xd"/>A time-out occurred while flashing !</source>
        <translation>TimeOut Error!<byte value="xd"/>Das Flashen ist Fehlgeschlagen<byte value="xd"/>Beim Flashen ist eine Zeitüberschreitung aufgetreten !</translation>
    </message>
</context>
<context>
    <name>GatewaySim</name>
    <message>
        <source>cannot open a pseudo-terminal: %1</source>
        <translation>kann kein Pseudoterminal öffnen: %1</translation>
    </message>
    <message>
        <source>Try &apos;gateway-sim --help&apos;.</source>
        <translation>Siehe &apos;gateway-sim --help&apos;.</translation>
    </message>
    <message>
        <source>%1 exists and is no symbolic link; not replaced</source>
        <translation>%1 existiert und ist kein symbolischer Link; nicht ersetzt</translation>
    </message>
    <message>
        <source>--listen needs tcp:PORT or rfc2217:PORT (optionally HOST:PORT)</source>
        <translation>--listen verlangt tcp:PORT oder rfc2217:PORT (wahlweise HOST:PORT)</translation>
    </message>
    <message>
        <source>fault stall: &apos;%1&apos; is no MS@N (milliseconds up to 600000, telegram count)</source>
        <translation>Fehlerbild stall: &apos;%1&apos; ist kein MS@N (Millisekunden bis 600000, Telegrammzahl)</translation>
    </message>
    <message>
        <source>fault stall: &apos;%1&apos; is no P:MS (probability from 0 to 1, milliseconds up to 600000)</source>
        <translation>Fehlerbild stall: &apos;%1&apos; ist kein P:MS (Wahrscheinlichkeit von 0 bis 1, Millisekunden bis 600000)</translation>
    </message>
    <message>
        <source>fault stall needs MS@N or P:MS</source>
        <translation>Fehlerbild stall verlangt MS@N oder P:MS</translation>
    </message>
    <message>
        <source>fault &apos;%1&apos; needs a value (NAME=VALUE)</source>
        <translation>Fehlerbild &apos;%1&apos; braucht einen Wert (NAME=WERT)</translation>
    </message>
    <message>
        <source>unknown fault &apos;%1&apos;</source>
        <translation>unbekanntes Fehlerbild &apos;%1&apos;</translation>
    </message>
    <message>
        <source>fault %1: &apos;%2&apos; is no probability from 0 to 1</source>
        <translation>Fehlerbild %1: &apos;%2&apos; ist keine Wahrscheinlichkeit von 0 bis 1</translation>
    </message>
    <message>
        <source>fault %1: &apos;%2&apos; is no telegram count</source>
        <translation>Fehlerbild %1: &apos;%2&apos; ist keine Telegrammzahl</translation>
    </message>
    <message>
        <source>controller variant in the flash-mode answer (default 0)</source>
        <translation>Controller-Variante in der Flashmodus-Antwort (Vorgabe 0)</translation>
    </message>
    <message>
        <source>--variant needs a number from 0 to 255</source>
        <translation>--variant verlangt eine Zahl von 0 bis 255</translation>
    </message>
    <message>
        <source>firmware version bytes in the answer (default 1.0; 5.31 is 5, 31);
without a value, as the last argument: print the program&apos;s version</source>
        <translation>Firmware-Versionsbytes in der Antwort (Vorgabe 1.0; 5.31 ist 5, 31);
ohne Wert als letztes Argument: die Version des Programms ausgeben</translation>
    </message>
    <message>
        <source>--version needs MAJOR.MINOR, each from 0 to 255</source>
        <translation>--version verlangt MAJOR.MINOR, jeweils von 0 bis 255</translation>
    </message>
    <message>
        <source>answer flash mode with the 2-byte form 00 02</source>
        <translation>den Flashmodus mit der 2-Byte-Form 00 02 beantworten</translation>
    </message>
    <message>
        <source>result of leaving flash mode with writing: written (0x01,
default), error (0xF0), none (0x00) or any byte value</source>
        <translation>Ergebnis beim Verlassen des Flashmodus mit Schreiben: written (0x01,
Vorgabe), error (0xF0), none (0x00) oder ein beliebiger Bytewert</translation>
    </message>
    <message>
        <source>--result needs written, error, none or a byte value</source>
        <translation>--result verlangt written, error, none oder einen Bytewert</translation>
    </message>
    <message>
        <source>--flash-out needs a file name</source>
        <translation>--flash-out verlangt einen Dateinamen</translation>
    </message>
    <message>
        <source>make PATH a symbolic link to the terminal (an existing link
is replaced, anything else is refused); removed on exit</source>
        <translation>PATH zu einem symbolischen Link auf das Terminal machen (ein vorhandener
Link wird ersetzt, alles andere abgelehnt); beim Beenden entfernt</translation>
    </message>
    <message>
        <source>--link needs a path</source>
        <translation>--link verlangt einen Pfad</translation>
    </message>
    <message>
        <source>line speed: output leaves and input counts as arriving at
10 bits per byte; 0 is unpaced (default)</source>
        <translation>Leitungsgeschwindigkeit: Ausgaben gehen und Eingaben gelten als
angekommen mit 10 Bit pro Byte; 0 ist ungebremst (Vorgabe)</translation>
    </message>
    <message>
        <source>--baud needs a rate (0 for unpaced)</source>
        <translation>--baud verlangt eine Rate (0 für ungebremst)</translation>
    </message>
    <message>
        <source>deliver output in bursts every MS milliseconds, like the
latency timer of a USB adapter (default 0, off)</source>
        <translation>Ausgaben in Schüben alle MS Millisekunden liefern, wie der
Latenz-Timer eines USB-Adapters (Vorgabe 0, aus)</translation>
    </message>
    <message>
        <source>--chunk-ms needs milliseconds (0 for off)</source>
        <translation>--chunk-ms verlangt Millisekunden (0 für aus)</translation>
    </message>
    <message>
        <source>send each own telegram in two halves MS milliseconds apart,
as a transport that splits it would (default 0, off)</source>
        <translation>jedes eigene Telegramm in zwei Hälften im Abstand von MS Millisekunden
senden, wie ein teilender Transport (Vorgabe 0, aus)</translation>
    </message>
    <message>
        <source>--split-ms needs milliseconds (0 for off)</source>
        <translation>--split-ms verlangt Millisekunden (0 für aus)</translation>
    </message>
    <message>
        <source>comma-separated faults (below), drawn from --seed</source>
        <translation>kommagetrennte Fehlerbilder (siehe unten), ausgelost nach --seed</translation>
    </message>
    <message>
        <source>--faults needs a list</source>
        <translation>--faults verlangt eine Liste</translation>
    </message>
    <message>
        <source>serve the device over the network too, one client at a time:
tcp:PORT (the line&apos;s bytes raw) or rfc2217:PORT (telnet with
serial port control); on 127.0.0.1 unless given as HOST:PORT;
port 0 takes a free one. The URL for the tool is printed as
the second line of the output</source>
        <translation>das Gerät auch über das Netz anbieten, jeweils einem Client:
tcp:PORT (die Bytes der Leitung roh) oder rfc2217:PORT (Telnet mit
Steuerung der seriellen Schnittstelle); auf 127.0.0.1, sofern nicht als
HOST:PORT angegeben; Port 0 nimmt einen freien. Die URL für das Werkzeug
steht in der zweiten Zeile der Ausgabe</translation>
    </message>
    <message>
        <source>--listen needs tcp:PORT or rfc2217:PORT</source>
        <translation>--listen verlangt tcp:PORT oder rfc2217:PORT</translation>
    </message>
    <message>
        <source>put a Hayes modem in front of the device: AT commands are
answered OK, a dial (ATD) connects with CONNECT 9600 after a
short delay, +++ between guard times returns to command mode,
ATH0 ends the call, a dropped call reports NO CARRIER</source>
        <translation>ein Hayes-Modem vor das Gerät setzen: AT-Befehle werden mit OK
beantwortet, ein Wählen (ATD) verbindet nach kurzer Zeit mit
CONNECT 9600, +++ zwischen Schutzzeiten führt in den Befehlsmodus,
ATH0 beendet den Ruf, ein abgebrochener Ruf meldet NO CARRIER</translation>
    </message>
    <message>
        <source>how a dial ends: connect (default), busy, no-dialtone,
no-carrier, or silent (the modem answers nothing at all)</source>
        <translation>wie ein Wählen endet: connect (Vorgabe), busy, no-dialtone,
no-carrier oder silent (das Modem antwortet gar nicht)</translation>
    </message>
    <message>
        <source>--modem-dial needs connect, busy, no-dialtone, no-carrier or silent</source>
        <translation>--modem-dial verlangt connect, busy, no-dialtone, no-carrier oder silent</translation>
    </message>
    <message>
        <source>seed of the fault draws (default 0)</source>
        <translation>Startwert der Fehlerauslosung (Vorgabe 0)</translation>
    </message>
    <message>
        <source>--seed needs a number</source>
        <translation>--seed verlangt eine Zahl</translation>
    </message>
    <message>
        <source>show this text</source>
        <translation>diesen Text zeigen</translation>
    </message>
    <message>
        <source>Usage: gateway-sim [OPTIONS]

A virtual LON gateway on a pseudo-terminal. Prints the path of the terminal&apos;s
device end as the first line of its output, then serves flash runs by the 3964R
procedure until it is killed or its standard input (a pipe or a terminal) closes.

</source>
        <translation>Aufruf: gateway-sim [OPTIONEN]

Ein virtuelles LON-Gateway auf einem Pseudoterminal. Gibt als erste Zeile den Pfad
der Geräteseite des Terminals aus und bedient dann Flash-Läufe nach der Prozedur
3964R, bis es beendet wird oder seine Standardeingabe (Pipe oder Terminal) schließt.

</translation>
    </message>
    <message>
        <source>
Faults (P is a probability from 0 to 1; a received telegram counts when its
reception ends, however it ends):
  nak=P            reject a valid telegram with NAK
  noack=P          stay silent instead of acknowledging a telegram
  corrupt=P        flip one bit in an output (control character or telegram)
  noise=P          insert one stray byte into an output
  conflict=P       answer the host&apos;s STX with an STX of our own and send a
                   status telegram (00 01) first
  silent-after=N   ignore the host after N received telegrams
  hangup-after=N   close the terminal after N received telegrams (with
                   --modem the call drops, with a network client its
                   connection does)
  stall=MS@N       neither read nor answer for MS milliseconds once N
                   telegrams are received (as if the device hung)
  stall=P:MS       the same after any received telegram, with probability P

Each telegram is logged to standard error, one line each (in English in every
language: tests and scripts read it).
Exit status: 0 when stopped, 1 when the terminal or the link cannot be made,
64 for a usage error.
</source>
        <translation>
Fehlerbilder (P ist eine Wahrscheinlichkeit von 0 bis 1; ein empfangenes Telegramm
zählt, wenn sein Empfang endet, wie auch immer):
  nak=P            ein gültiges Telegramm mit NAK ablehnen
  noack=P          schweigen, statt ein Telegramm zu quittieren
  corrupt=P        ein Bit einer Ausgabe kippen (Steuerzeichen oder Telegramm)
  noise=P          ein fremdes Byte in eine Ausgabe einfügen
  conflict=P       das STX des Hosts mit einem eigenen STX beantworten und zuerst
                   ein Statustelegramm (00 01) senden
  silent-after=N   den Host nach N empfangenen Telegrammen ignorieren
  hangup-after=N   das Terminal nach N empfangenen Telegrammen schließen (mit
                   --modem bricht der Ruf ab, mit einem Netz-Client dessen
                   Verbindung)
  stall=MS@N       MS Millisekunden weder lesen noch antworten, sobald N
                   Telegramme empfangen sind (als hinge das Gerät)
  stall=P:MS       dasselbe nach jedem empfangenen Telegramm, mit Wahrscheinlichkeit P

Jedes Telegramm wird auf der Standardfehlerausgabe protokolliert, eine Zeile je
Telegramm (in jeder Sprache englisch: Tests und Skripte lesen es).
Exit-Status: 0 nach dem Beenden, 1 wenn Terminal oder Verbindung nicht herzustellen
sind, 64 bei einem Aufruffehler.
</translation>
    </message>
    <message>
        <source>write the flash contents (131072 bytes) here when the host
leaves flash mode with writing; written whole or not at all;
with --devices one file per gateway: FILE.1, FILE.2, ...</source>
        <translation>den Flash-Inhalt (131072 Bytes) hierhin schreiben, wenn der Host
den Flashmodus mit Schreiben verlässt; ganz oder gar nicht geschrieben;
mit --devices eine Datei je Gateway: FILE.1, FILE.2, ...</translation>
    </message>
    <message>
        <source>play N gateways one after the other, as on a production
bench: a flashed gateway stays --stay-ms answering with the
version it was given, is then taken away (the line is silent
for --away-ms) and the next one, with the configured version,
is put in place; after the last one nothing answers</source>
        <translation>N Gateways nacheinander spielen, wie an einem Fertigungsplatz:
ein geflashtes Gateway bleibt --stay-ms und antwortet mit der
Version, die es bekommen hat, wird dann entnommen (die Leitung
schweigt --away-ms lang) und das nächste, mit der eingestellten
Version, wird eingesetzt; nach dem letzten antwortet nichts mehr</translation>
    </message>
    <message>
        <source>--devices needs a number of gateways from 1 to 100000</source>
        <translation>--devices verlangt eine Anzahl Gateways von 1 bis 100000</translation>
    </message>
    <message>
        <source>with --devices: how long a flashed gateway stays before it is
taken away (default 5000)</source>
        <translation>mit --devices: wie lange ein geflashtes Gateway bleibt, bevor es
entnommen wird (Vorgabe 5000)</translation>
    </message>
    <message>
        <source>--stay-ms needs milliseconds from 0 to 3600000</source>
        <translation>--stay-ms verlangt Millisekunden von 0 bis 3600000</translation>
    </message>
    <message>
        <source>with --devices: how long the line is silent between two
gateways (default 3000)</source>
        <translation>mit --devices: wie lange die Leitung zwischen zwei Gateways
schweigt (Vorgabe 3000)</translation>
    </message>
    <message>
        <source>--away-ms needs milliseconds from 0 to 3600000</source>
        <translation>--away-ms verlangt Millisekunden von 0 bis 3600000</translation>
    </message>
    <message>
        <source>--stay-ms and --away-ms need --devices</source>
        <translation>--stay-ms und --away-ms setzen --devices voraus</translation>
    </message>
    <message>
        <source>erase the flash on the flash-mode request: left without
writing, the gateway is blank and answers version 0.00</source>
        <translation>den Flash bei der Flash-Modus-Anforderung löschen: ohne
Schreiben verlassen, ist das Gateway leer und meldet Version 0.00</translation>
    </message>
    <message>
        <source>after a write the gateway restarts: silent for MS, then it
answers with its new version (default 0)</source>
        <translation>nach dem Schreiben startet das Gateway neu: MS lang still, dann
antwortet es mit seiner neuen Version (Vorgabe 0)</translation>
    </message>
    <message>
        <source>--restart-ms needs milliseconds from 0 to 3600000</source>
        <translation>--restart-ms verlangt Millisekunden von 0 bis 3600000</translation>
    </message>
    <message>
        <source>with --listen rfc2217: this modem line (dsr, cts, dcd or ri) is
on while a gateway is in place and off while none is (taken
away, or gone silent by the silent-after fault)</source>
        <translation>mit --listen rfc2217: diese Modemleitung (dsr, cts, dcd oder ri) ist
an, solange ein Gateway eingesetzt ist, und aus, solange keines da ist
(entnommen oder durch den Fehler silent-after verstummt)</translation>
    </message>
    <message>
        <source>--presence-line needs dsr, cts, dcd or ri</source>
        <translation>--presence-line verlangt dsr, cts, dcd oder ri</translation>
    </message>
</context>
<context>
    <name>Image</name>
    <message>
        <source>The image file %1 does not exist.</source>
        <translation>Die Abbilddatei %1 gibt es nicht.</translation>
    </message>
    <message>
        <source>The image file %1 may not be read (permission denied).</source>
        <translation>Die Abbilddatei %1 darf nicht gelesen werden (keine Leseberechtigung).</translation>
    </message>
    <message>
        <source>%1 is a folder, not an image file.</source>
        <translation>%1 ist ein Ordner, keine Abbilddatei.</translation>
    </message>
    <message>
        <source>%1 is not a regular file (but a FIFO, a device or a socket), not an image file.</source>
        <translation>%1 ist keine gewöhnliche Datei (sondern eine FIFO, ein Gerät oder ein Socket), keine Abbilddatei.</translation>
    </message>
    <message>
        <source>The image file %1 cannot be opened (system error %2).</source>
        <translation>Die Abbilddatei %1 lässt sich nicht öffnen (Systemfehler %2).</translation>
    </message>
    <message>
        <source>The image file %1 could not be read (read error).</source>
        <translation>Die Abbilddatei %1 konnte nicht gelesen werden (Lesefehler).</translation>
    </message>
    <message>
        <source>The image must be %1 bytes; the file %2 has only %3.</source>
        <translation>Das Abbild muss %1 Bytes groß sein; die Datei %2 hat nur %3.</translation>
    </message>
    <message>
        <source>The image file %1 holds nothing to write: all %2 blocks are erased (0xFF).</source>
        <translation>Die Abbilddatei %1 enthält nichts zu schreiben: alle %2 Blöcke sind gelöscht (0xFF).</translation>
    </message>
    <message>
        <source>Line %2 of the image file %1 is not an Intel HEX record.</source>
        <translation>Zeile %2 der Abbilddatei %1 ist kein Intel-HEX-Datensatz.</translation>
    </message>
    <message>
        <source>Line %2 of the image file %1 is not an S-record.</source>
        <translation>Zeile %2 der Abbilddatei %1 ist kein S-Record.</translation>
    </message>
    <message>
        <source>Line %2 of the image file %1 has a wrong checksum.</source>
        <translation>Zeile %2 der Abbilddatei %1 hat eine falsche Prüfsumme.</translation>
    </message>
    <message>
        <source>Line %2 of the image file %1 puts data at %3, outside the flash (0x0E0000 to 0x0FFFFF).</source>
        <translation>Zeile %2 der Abbilddatei %1 legt Daten an %3 ab, außerhalb des Flashs (0x0E0000 bis 0x0FFFFF).</translation>
    </message>
    <message>
        <source>Line %2 of the image file %1 writes %3 again; line %4 wrote it already.</source>
        <translation>Zeile %2 der Abbilddatei %1 schreibt %3 noch einmal; Zeile %4 hat es schon geschrieben.</translation>
    </message>
    <message>
        <source>The image file %1 has no end record (type 01): it may be cut off.</source>
        <translation>Die Abbilddatei %1 hat keinen Endesatz (Typ 01): Sie ist vielleicht abgeschnitten.</translation>
    </message>
    <message>
        <source>The image file %1 has no end record (S7, S8 or S9): it may be cut off.</source>
        <translation>Die Abbilddatei %1 hat keinen Endesatz (S7, S8 oder S9): Sie ist vielleicht abgeschnitten.</translation>
    </message>
    <message>
        <source>Line %2 of the image file %1 counts other than the data records before it: records are missing or extra.</source>
        <translation>Zeile %2 der Abbilddatei %1 zählt anders als die Datensätze davor: Datensätze fehlen oder sind zu viel.</translation>
    </message>
    <message>
        <source>Line %2 of the image file %1 runs past a 64 KiB boundary, which readers take in two different ways.</source>
        <translation>Zeile %2 der Abbilddatei %1 reicht über eine 64-KiB-Grenze, die Leser auf zwei verschiedene Arten nehmen.</translation>
    </message>
    <message>
        <source>The image file %1 is no 32-bit ELF file, as the controller&apos;s toolchain writes.</source>
        <translation>Die Abbilddatei %1 ist keine 32-Bit-ELF-Datei, wie sie die Werkzeuge des Controllers schreiben.</translation>
    </message>
    <message>
        <source>The image file %1 loads data at %2, outside the flash (0x0E0000 to 0x0FFFFF).</source>
        <translation>Die Abbilddatei %1 lädt Daten nach %2, außerhalb des Flashs (0x0E0000 bis 0x0FFFFF).</translation>
    </message>
    <message>
        <source>The image file %1 loads %2 twice, from two of its segments.</source>
        <translation>Die Abbilddatei %1 lädt %2 zweimal, aus zwei ihrer Segmente.</translation>
    </message>
    <message>
        <source>The image file %1 is a damaged or cut-off ELF file.</source>
        <translation>Die Abbilddatei %1 ist eine beschädigte oder abgeschnittene ELF-Datei.</translation>
    </message>
</context>
<context>
    <name>Network</name>
    <message>
        <source>the network port is not written as tcp://HOST:PORT or rfc2217://HOST:PORT (HOST at most %1 characters, PORT 1 to 65535)</source>
        <translation>der Netzwerkport ist nicht als tcp://HOST:PORT oder rfc2217://HOST:PORT geschrieben (HOST höchstens %1 Zeichen, PORT 1 bis 65535)</translation>
    </message>
    <message>
        <source>the host name does not resolve</source>
        <translation>der Rechnername lässt sich nicht auflösen</translation>
    </message>
    <message>
        <source>the look-up of the host name got no answer (the name server is not reachable or did not answer within 5 s)</source>
        <translation>die Namensauflösung bekam keine Antwort (der Nameserver ist nicht erreichbar oder hat nicht innerhalb von 5 s geantwortet)</translation>
    </message>
    <message>
        <source>the server refused the connection (nothing listens on that port)</source>
        <translation>der Server hat die Verbindung abgelehnt (an diesem Port lauscht nichts)</translation>
    </message>
    <message>
        <source>the server did not answer the connection request in time</source>
        <translation>der Server hat die Verbindungsanfrage nicht rechtzeitig beantwortet</translation>
    </message>
    <message>
        <source>the host is unreachable</source>
        <translation>der Rechner ist nicht erreichbar</translation>
    </message>
    <message>
        <source>the network of that host is unreachable</source>
        <translation>das Netz dieses Rechners ist nicht erreichbar</translation>
    </message>
    <message>
        <source>the server accepted the connection but did not take up serial port control (RFC 2217) in time</source>
        <translation>der Server hat die Verbindung angenommen, die Steuerung der seriellen Schnittstelle (RFC 2217) aber nicht rechtzeitig aufgenommen</translation>
    </message>
    <message>
        <source>the server closed the connection</source>
        <translation>der Server hat die Verbindung geschlossen</translation>
    </message>
    <message>
        <source>the server broke the telnet protocol (RFC 854); the connection was ended</source>
        <translation>der Server hat das Telnet-Protokoll (RFC 854) verletzt; die Verbindung wurde beendet</translation>
    </message>
    <message>
        <source>the server refuses serial port control (RFC 2217): set its port to RFC 2217 (telnet) mode, or use tcp:// for a raw port</source>
        <translation>der Server lehnt die Steuerung der seriellen Schnittstelle (RFC 2217) ab: seinen Port auf RFC 2217 (Telnet) stellen oder tcp:// für einen Rohdaten-Port verwenden</translation>
    </message>
    <message>
        <source>the server refuses binary transmission (RFC 856), without which telnet may alter the data: set its port to RFC 2217 (telnet) mode with binary transmission</source>
        <translation>der Server lehnt die binäre Übertragung (RFC 856) ab, ohne die Telnet die Daten verändern kann: seinen Port auf RFC 2217 (Telnet) mit binärer Übertragung stellen</translation>
    </message>
    <message>
        <source>the server has told us to stop sending (flow control suspended) and did not resume: check the device server&apos;s flow-control setting</source>
        <translation>der Server hat das Senden angehalten (Flusssteuerung) und nicht wieder freigegeben: die Flusssteuerung des Geräteservers prüfen</translation>
    </message>
    <message>
        <source>%1 of its %2 addresses tried</source>
        <translation>%1 von %2 Adressen versucht</translation>
    </message>
    <message>
        <source>%1 %2 asked for, the server applied %3</source>
        <translation>%1 %2 verlangt, der Server hat %3 eingestellt</translation>
    </message>
    <message>
        <source>no answer to %1 within %2 s</source>
        <translation>keine Antwort auf %1 innerhalb von %2 s</translation>
    </message>
    <message>
        <source>a subnegotiation that never ends</source>
        <translation>eine Subnegotiation, die nie endet</translation>
    </message>
    <message>
        <source>a network port takes no user name or password (USER:PASSWORD@): a serial device server asks for none; remove it from the name</source>
        <translation>ein Netzwerkport nimmt weder Benutzernamen noch Passwort (USER:PASSWORD@): ein serieller Geräteserver verlangt keine; bitte aus dem Namen entfernen</translation>
    </message>
    <message>
        <source>the server took up serial port control but never answered the request for binary transmission (RFC 856) in time: set its port to RFC 2217 (telnet) mode with binary transmission</source>
        <translation>der Server hat die Steuerung der seriellen Schnittstelle übernommen, die Anfrage nach binärer Übertragung (RFC 856) aber nicht rechtzeitig beantwortet: seinen Port auf RFC 2217 (Telnet) mit binärer Übertragung stellen</translation>
    </message>
    <message>
        <source>this server speaks RFC 2217 (telnet): use rfc2217:// for this port</source>
        <translation>dieser Server spricht RFC 2217 (Telnet): für diesen Port rfc2217:// verwenden</translation>
    </message>
    <message>
        <source>the server left binary transmission (RFC 856) during the run, after which telnet may alter the data: the run was ended at once; set its port to RFC 2217 (telnet) mode with binary transmission</source>
        <translation>der Server hat die binäre Übertragung (RFC 856) während des Laufs verlassen, danach kann Telnet die Daten verändern: der Lauf wurde sofort beendet; seinen Port auf RFC 2217 (Telnet) mit binärer Übertragung stellen</translation>
    </message>
    <message>
        <source>the server did not apply the line settings asked for (RFC 2217), so the line would not carry the data unchanged: the run was ended at once; check the device server&apos;s port settings</source>
        <translation>der Server hat die verlangten Leitungseinstellungen (RFC 2217) nicht übernommen, die Leitung würde die Daten also nicht unverändert übertragen: der Lauf wurde sofort beendet; die Porteinstellungen des Geräteservers prüfen</translation>
    </message>
    <message>
        <source>the server does not read our answers</source>
        <translation>der Server liest unsere Antworten nicht</translation>
    </message>
    <message>
        <source>the server floods option negotiation</source>
        <translation>der Server überflutet uns mit Optionsverhandlungen</translation>
    </message>
</context>
<context>
    <name>PortAdvice</name>
    <message>
        <source>no such port, and this machine lists no serial ports</source>
        <translation>diesen Port gibt es nicht, und dieser Rechner führt keine seriellen Ports</translation>
    </message>
    <message>
        <source>no such port; the ports here: %1</source>
        <translation>diesen Port gibt es nicht; die Ports hier: %1</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>Zugriff verweigert</translation>
    </message>
    <message>
        <source>permission denied; its group %1 may not open it either: check its mode with `ls -l %2`</source>
        <translation>Zugriff verweigert; auch seine Gruppe %1 darf ihn nicht öffnen: seine Rechte mit `ls -l %2` prüfen</translation>
    </message>
    <message>
        <source>permission denied; you are in group %1 since this session began: log out and in again</source>
        <translation>Zugriff verweigert; Sie sind erst seit Beginn dieser Sitzung in der Gruppe %1: ab- und wieder anmelden</translation>
    </message>
    <message>
        <source>permission denied; the port belongs to group %1: join it with `sudo usermod -aG %1 $USER` and log in again</source>
        <translation>Zugriff verweigert; der Port gehört der Gruppe %1: mit `sudo usermod -aG %1 $USER` beitreten und neu anmelden</translation>
    </message>
    <message>
        <source>permission denied although you are in its group %1: check its mode with `ls -l %2`</source>
        <translation>Zugriff verweigert, obwohl Sie in seiner Gruppe %1 sind: seine Rechte mit `ls -l %2` prüfen</translation>
    </message>
    <message>
        <source>in use by another program (one this user cannot see; `sudo fuser -v %1` names it): wait for it to finish or close it</source>
        <translation>von einem anderen Programm belegt (einem, das dieser Benutzer nicht sieht; `sudo fuser -v %1` nennt es): warten, bis es fertig ist, oder es beenden</translation>
    </message>
    <message>
        <source>in use by %1; ModemManager probes serial ports: stop it with `sudo systemctl stop ModemManager`, or keep it off this port with a udev rule that sets ENV{ID_MM_DEVICE_IGNORE}=&quot;1&quot;</source>
        <translation>belegt von %1; ModemManager tastet serielle Ports ab: mit `sudo systemctl stop ModemManager` anhalten oder mit einer udev-Regel, die ENV{ID_MM_DEVICE_IGNORE}=&quot;1&quot; setzt, von diesem Port fernhalten</translation>
    </message>
    <message>
        <source>in use by %1: wait for it to finish or close it</source>
        <translation>belegt von %1: warten, bis es fertig ist, oder es beenden</translation>
    </message>
    <message>
        <source>the name maps to no device (COMn is /dev/ttyS(n-1), n from 1)</source>
        <translation>der Name führt zu keinem Gerät (COMn ist /dev/ttyS(n-1), n ab 1)</translation>
    </message>
    <message>
        <source>not a serial port</source>
        <translation>keine serielle Schnittstelle</translation>
    </message>
    <message>
        <source>the path is longer than the system allows (%1 bytes, %2 for each name in it)</source>
        <translation>der Pfad ist länger, als das System erlaubt (%1 Bytes, %2 für jeden Namen darin)</translation>
    </message>
    <message>
        <source>the system reports error %1</source>
        <translation>das System meldet den Fehler %1</translation>
    </message>
    <message>
        <source>; the server said: &quot;%1&quot;</source>
        <translation>; der Server meldete: &quot;%1&quot;</translation>
    </message>
    <message>
        <source>the gateway stopped answering after %1 of %2 blocks were acknowledged; it is still in flash mode with part of its flash written: switch it off and on, and flash it again</source>
        <translation>das Gateway antwortete nicht mehr, nachdem %1 von %2 Blöcken bestätigt waren; es ist noch im Flashmodus und sein Flash ist teilweise beschrieben: aus- und wieder einschalten und erneut flashen</translation>
    </message>
    <message>
        <source>no answer from the gateway: check the cable, the gateway&apos;s power and the port</source>
        <translation>keine Antwort vom Gateway: Kabel, Stromversorgung des Gateways und Port prüfen</translation>
    </message>
</context>
<context>
    <name>Ports</name>
    <message>
        <source>on-board UART</source>
        <translation>UART auf der Hauptplatine</translation>
    </message>
    <message>
        <source>USB adapter</source>
        <translation>USB-Adapter</translation>
    </message>
    <message>
        <source>USB modem (CDC-ACM)</source>
        <translation>USB-Modem (CDC-ACM)</translation>
    </message>
    <message>
        <source>other</source>
        <translation>sonstige</translation>
    </message>
    <message>
        <source>, serial %1</source>
        <translation>, Seriennummer %1</translation>
    </message>
    <message>
        <source>, driver %1</source>
        <translation>, Treiber %1</translation>
    </message>
    <message>
        <source>, system console</source>
        <translation>, Systemkonsole</translation>
    </message>
</context>
<context>
    <name>Progress</name>
    <message>
        <source>waiting for the gateway, request %1 of %2</source>
        <translation>warte auf das Gateway, Anfrage %1 von %2</translation>
    </message>
    <message>
        <source>%1 % (%2 of %3 blocks)</source>
        <translation>%1 % (%2 von %3 Blöcken)</translation>
    </message>
    <message>
        <source> (not confirmed by the device)</source>
        <translation> (vom Gerät nicht bestätigt)</translation>
    </message>
    <message>
        <source>[y/N]</source>
        <translation>[j/N]</translation>
    </message>
    <message>
        <source>waiting for the gateway</source>
        <translation>warte auf das Gateway</translation>
    </message>
    <message>
        <source>%1/%2 blocks</source>
        <translation>%1/%2 Blöcke</translation>
    </message>
    <message>
        <source>%1 blocks/s</source>
        <translation>%1 Blöcke/s</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>noch %1</translation>
    </message>
    <message>
        <source> (record pending)</source>
        <translation> (Aufzeichnung ausstehend)</translation>
    </message>
    <message>
        <source>%1 written, %2 already current, %3 failed, in %4 s</source>
        <translation>%1 geschrieben, %2 bereits aktuell, %3 fehlgeschlagen, in %4 s</translation>
    </message>
    <message>
        <source>%1 written, %2 already current, %3 possibly written (stopped after the write command), %4 failed, in %5 s</source>
        <translation>%1 geschrieben, %2 bereits aktuell, %3 möglicherweise geschrieben (nach dem Schreibbefehl angehalten), %4 fehlgeschlagen, in %5 s</translation>
    </message>
</context>
<context>
    <name>RecordOutcome</name>
    <message>
        <source>written</source>
        <translation>geschrieben</translation>
    </message>
    <message>
        <source>already-current</source>
        <translation>bereits aktuell</translation>
    </message>
    <message>
        <source>not-written</source>
        <translation>nicht geschrieben</translation>
    </message>
    <message>
        <source>device-error</source>
        <translation>Gerätefehler</translation>
    </message>
    <message>
        <source>time-out</source>
        <translation>Zeitüberschreitung</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>fehlgeschlagen</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
</context>
<context>
    <name>RecordReason</name>
    <message>
        <source>written</source>
        <translation>geschrieben</translation>
    </message>
    <message>
        <source>unconfirmed</source>
        <translation>unbestätigt</translation>
    </message>
    <message>
        <source>already-current</source>
        <translation>bereits aktuell</translation>
    </message>
    <message>
        <source>not-newer</source>
        <translation>nicht neuer</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>unknown-variant</source>
        <translation>unbekannte Variante</translation>
    </message>
    <message>
        <source>device-left</source>
        <translation>Flashmodus vom Gerät verlassen</translation>
    </message>
    <message>
        <source>device-error</source>
        <translation>Gerätefehler</translation>
    </message>
    <message>
        <source>guard-time-out</source>
        <translation>Überwachungszeit abgelaufen</translation>
    </message>
    <message>
        <source>port-missing</source>
        <translation>Port fehlt</translation>
    </message>
    <message>
        <source>permission</source>
        <translation>keine Berechtigung</translation>
    </message>
    <message>
        <source>port-busy</source>
        <translation>Port belegt</translation>
    </message>
    <message>
        <source>not-a-port</source>
        <translation>kein serieller Port</translation>
    </message>
    <message>
        <source>port-error</source>
        <translation>Portfehler</translation>
    </message>
    <message>
        <source>no-answer</source>
        <translation>keine Antwort</translation>
    </message>
    <message>
        <source>silent-during-blocks</source>
        <translation>stumm während der Blöcke</translation>
    </message>
    <message>
        <source>repeats-exhausted</source>
        <translation>Wiederholungen erschöpft</translation>
    </message>
    <message>
        <source>link-failed</source>
        <translation>Prozedur gescheitert</translation>
    </message>
    <message>
        <source>network</source>
        <translation>Netzwerkfehler</translation>
    </message>
    <message>
        <source>dial-failed</source>
        <translation>Wählen fehlgeschlagen</translation>
    </message>
    <message>
        <source>image-file</source>
        <translation>Abbilddatei</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>unterbrochen</translation>
    </message>
    <message>
        <source>window-closed</source>
        <translation>Fenster geschlossen</translation>
    </message>
    <message>
        <source>not-started</source>
        <translation>nicht gestartet</translation>
    </message>
    <message>
        <source>interrupted-after-write</source>
        <translation>nach dem Schreibbefehl unterbrochen</translation>
    </message>
    <message>
        <source>ended-unexpectedly</source>
        <translation>unerwartet beendet</translation>
    </message>
</context>
<context>
    <name>Records</name>
    <message>
        <source>port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>outcome</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>exit</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>before</source>
        <translation>vorher</translation>
    </message>
    <message>
        <source>image</source>
        <translation>Abbild</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>Sekunden</translation>
    </message>
    <message>
        <source>blocks</source>
        <translation>Blöcke</translation>
    </message>
    <message>
        <source>host</source>
        <translation>Rechner</translation>
    </message>
    <message>
        <source>records store %1: no answer within %2 s</source>
        <translation>Speicher der Aufzeichnungen %1: keine Antwort binnen %2 s</translation>
    </message>
    <message>
        <source>cannot keep the record in %1: %2</source>
        <translation>die Aufzeichnung lässt sich nicht in %1 ablegen: %2</translation>
    </message>
    <message>
        <source>%1 and %2 exclude each other</source>
        <translation>%1 und %2 schließen einander aus</translation>
    </message>
    <message>
        <source>records store %1: %2</source>
        <translation>Speicher der Aufzeichnungen %1: %2</translation>
    </message>
    <message>
        <source>is a directory</source>
        <translation>ist ein Verzeichnis</translation>
    </message>
    <message>
        <source>cannot make its folder</source>
        <translation>sein Ordner lässt sich nicht anlegen</translation>
    </message>
    <message>
        <source>Qt&apos;s SQLite driver is not installed</source>
        <translation>der SQLite-Treiber von Qt ist nicht installiert</translation>
    </message>
    <message>
        <source>Qt&apos;s PostgreSQL driver is not installed</source>
        <translation>der PostgreSQL-Treiber von Qt ist nicht installiert</translation>
    </message>
    <message>
        <source>cannot be opened</source>
        <translation>lässt sich nicht öffnen</translation>
    </message>
    <message>
        <source>written by a newer program (schema version %1; this one knows %2)</source>
        <translation>von einem neueren Programm geschrieben (Schemaversion %1; dieses kennt %2)</translation>
    </message>
    <message>
        <source>cannot be read</source>
        <translation>lässt sich nicht lesen</translation>
    </message>
    <message>
        <source>has a meta table without a schema version</source>
        <translation>hat eine Meta-Tabelle ohne Schemaversion</translation>
    </message>
    <message>
        <source>written by a newer program (schema version %1; this one knows %2), left unchanged</source>
        <translation>von einem neueren Programm geschrieben (Schemaversion %1; dieses kennt %2), unverändert gelassen</translation>
    </message>
    <message>
        <source>cannot be written</source>
        <translation>lässt sich nicht beschreiben</translation>
    </message>
    <message>
        <source>is not open for writing</source>
        <translation>ist nicht zum Schreiben geöffnet</translation>
    </message>
    <message>
        <source>is not open</source>
        <translation>ist nicht geöffnet</translation>
    </message>
    <message>
        <source>reason</source>
        <translation>Grund</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>%1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>more than %1 records do not fit one sheet; narrow the list with --since or --until</source>
        <translation>mehr als %1 Aufzeichnungen passen nicht in ein Tabellenblatt; grenzen Sie die Liste mit --since oder --until ein</translation>
    </message>
    <message>
        <source>started</source>
        <translation>Beginn</translation>
    </message>
    <message>
        <source>SHA-256</source>
        <translation>SHA-256</translation>
    </message>
    <message>
        <source>file</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>--records: a PostgreSQL store is named postgresql://USER@HOST:PORT/DATABASE or postgresql:///?service=NAME</source>
        <translation>--records: ein PostgreSQL-Speicher heißt postgresql://USER@HOST:PORT/DATABASE oder postgresql:///?service=NAME</translation>
    </message>
    <message>
        <source>was moved or removed while open; a new store was made at its path</source>
        <translation>wurde im geöffneten Zustand verschoben oder gelöscht; an seinem Pfad wurde ein neuer Speicher angelegt</translation>
    </message>
    <message>
        <source>was replaced while open; records now go to the file at its path</source>
        <translation>wurde im geöffneten Zustand ersetzt; Aufzeichnungen gehen nun in die Datei an seinem Pfad</translation>
    </message>
    <message>
        <source>the server did not answer in time</source>
        <translation>der Server hat nicht rechtzeitig geantwortet</translation>
    </message>
    <message>
        <source>the store is locked by another program</source>
        <translation>der Speicher ist von einem anderen Programm gesperrt</translation>
    </message>
    <message>
        <source>the store is locked by another session of the server</source>
        <translation>der Speicher ist von einer anderen Sitzung des Servers gesperrt</translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation>der Datenträger ist voll</translation>
    </message>
    <message>
        <source>too many open files (this process has reached its limit of file descriptors)</source>
        <translation>zu viele offene Dateien (dieser Prozess hat seine Grenze an Dateideskriptoren erreicht)</translation>
    </message>
    <message>
        <source>the server cannot be reached</source>
        <translation>der Server ist nicht erreichbar</translation>
    </message>
    <message>
        <source>the server refused the login</source>
        <translation>der Server hat die Anmeldung abgelehnt</translation>
    </message>
    <message>
        <source>the password in the --records URL can be read by every user of this computer (ps); keep it in ~/.pgpass or PGPASSWORD instead</source>
        <translation>das Passwort in der URL von --records kann jeder Benutzer dieses Rechners lesen (ps); legen Sie es stattdessen in ~/.pgpass oder PGPASSWORD ab</translation>
    </message>
    <message>
        <source>is not an SQLite database, left as it is</source>
        <translation>ist keine SQLite-Datenbank, unverändert gelassen</translation>
    </message>
    <message>
        <source>holds tables of another program (%1), left as it is</source>
        <translation>enthält Tabellen eines anderen Programms (%1), unverändert gelassen</translation>
    </message>
    <message>
        <source>is a PostgreSQL store, which the server&apos;s own tools (pg_dump) back up</source>
        <translation>ist ein PostgreSQL-Speicher, den die Werkzeuge des Servers (pg_dump) sichern</translation>
    </message>
    <message>
        <source>holds no records yet: nothing to back up</source>
        <translation>enthält noch keine Aufzeichnungen: nichts zu sichern</translation>
    </message>
    <message>
        <source>is not backed up: %1 exists already and is left as it is</source>
        <translation>wird nicht gesichert: %1 gibt es schon und bleibt unverändert</translation>
    </message>
    <message>
        <source>cannot be backed up to %1</source>
        <translation>lässt sich nicht nach %1 sichern</translation>
    </message>
    <message>
        <source>cannot keep the run&apos;s journal %1: %2</source>
        <translation>das Journal des Laufs %1 kann nicht geführt werden: %2</translation>
    </message>
    <message>
        <source>The program ended during this run: the gateway may hold a part or all of the new image. Check its version or flash it again.</source>
        <translation>Das Programm wurde während dieses Laufs beendet: Das Gateway kann einen Teil oder das ganze neue Abbild enthalten. Prüfen Sie seine Version oder flashen Sie es erneut.</translation>
    </message>
    <message>
        <source>%1 line(s) of %2 are no record and were moved to %3</source>
        <translation>%1 Zeile(n) in %2 sind keine Aufzeichnung und wurden nach %3 verschoben</translation>
    </message>
</context>
<context>
    <name>RunAdvice</name>
    <message>
        <source>stopped while connecting: nothing reached the gateway</source>
        <translation>beim Verbinden angehalten: nichts hat das Gateway erreicht</translation>
    </message>
    <message>
        <source>stopped before the gateway took the request: nothing was written; should it have entered flash mode, switch it off and on</source>
        <translation>angehalten, bevor das Gateway die Anfrage annahm: nichts wurde geschrieben; sollte es im Flashmodus sein, aus- und wieder einschalten</translation>
    </message>
    <message>
        <source>stopped after %1 of %2 blocks: the gateway is in flash mode with part of its flash written: switch it off and on, and flash it again</source>
        <translation>nach %1 von %2 Blöcken angehalten: das Gateway ist im Flashmodus und sein Flash ist teilweise beschrieben: aus- und wieder einschalten und erneut flashen</translation>
    </message>
    <message>
        <source>stopped after the write command: the gateway may have written the image; switch it off and on and check its version before it is used</source>
        <translation>nach dem Schreibbefehl angehalten: das Gateway hat das Image vielleicht geschrieben; aus- und wieder einschalten und vor dem Einsatz seine Version prüfen</translation>
    </message>
    <message>
        <source>stopped while leaving flash mode: nothing was written; switch the gateway off and on</source>
        <translation>beim Verlassen des Flashmodus angehalten: nichts wurde geschrieben; das Gateway aus- und wieder einschalten</translation>
    </message>
    <message>
        <source>the gateway acknowledged the write command but sent no end answer: check its version before it is used</source>
        <translation>das Gateway hat den Schreibbefehl quittiert, aber keine Endantwort gesendet: vor dem Einsatz seine Version prüfen</translation>
    </message>
    <message>
        <source>the gateway has version %1 and the image %2: it was left as it is</source>
        <translation>das Gateway hat Version %1 und das Image %2: es blieb, wie es ist</translation>
    </message>
    <message>
        <source>the version question was answered Cancel: nothing was written; restart the gateway</source>
        <translation>die Versionsfrage wurde mit Abbrechen beantwortet: nichts wurde geschrieben; das Gateway neu starten</translation>
    </message>
    <message>
        <source>this program has no image for the gateway&apos;s variant: nothing was written</source>
        <translation>dieses Programm hat kein Image für die Variante des Gateways: nichts wurde geschrieben</translation>
    </message>
    <message>
        <source>the gateway left flash mode without writing: switch it off and on, and flash it again</source>
        <translation>das Gateway hat den Flashmodus ohne Schreiben verlassen: aus- und wieder einschalten und erneut flashen</translation>
    </message>
    <message>
        <source>the gateway reported result %1 for the write: switch it off and on, and flash it again</source>
        <translation>das Gateway meldete für das Schreiben das Ergebnis %1: aus- und wieder einschalten und erneut flashen</translation>
    </message>
    <message>
        <source>the run did not end in time: switch the gateway off and on, and flash it again</source>
        <translation>der Lauf endete nicht rechtzeitig: das Gateway aus- und wieder einschalten und erneut flashen</translation>
    </message>
    <message>
        <source>the gateway refused the flash-mode request six times: check the cable, the line and the baud rate</source>
        <translation>das Gateway hat die Flashmodus-Anfrage sechsmal abgelehnt: Kabel, Leitung und Baudrate prüfen</translation>
    </message>
    <message>
        <source>the gateway refused a telegram six times after %1 of %2 blocks were acknowledged: check the cable and the line; switch the gateway off and on, and flash it again</source>
        <translation>das Gateway hat ein Telegramm sechsmal abgelehnt, nachdem %1 von %2 Blöcken bestätigt waren: Kabel und Leitung prüfen; das Gateway aus- und wieder einschalten und erneut flashen</translation>
    </message>
    <message>
        <source>the line procedure gave up: check the cable and the port; switch the gateway off and on, and flash it again</source>
        <translation>die Prozedur hat aufgegeben: Kabel und Port prüfen; das Gateway aus- und wieder einschalten und erneut flashen</translation>
    </message>
    <message>
        <source>check the number, the modem and its line, and flash again</source>
        <translation>Nummer, Modem und seine Leitung prüfen und erneut flashen</translation>
    </message>
    <message>
        <source>the window was closed during the run</source>
        <translation>das Fenster wurde während des Laufs geschlossen</translation>
    </message>
    <message>
        <source>another port named cannot be used: nothing was tried on this one</source>
        <translation>ein anderer genannter Port ist nicht nutzbar: an diesem wurde nichts versucht</translation>
    </message>
    <message>
        <source>choose a 131072-byte binary image, S-records, Intel HEX or an ELF file</source>
        <translation>ein Binär-Image mit 131072 Bytes, S-Records, Intel HEX oder eine ELF-Datei wählen</translation>
    </message>
    <message>
        <source>the port cannot be used</source>
        <translation>der Port ist nicht nutzbar</translation>
    </message>
    <message>
        <source>; %1 of %2 blocks were acknowledged: switch the gateway off and on, and flash it again</source>
        <translation>; %1 von %2 Blöcken wurden bestätigt: das Gateway aus- und wieder einschalten und erneut flashen</translation>
    </message>
    <message>
        <source>the line dropped: the modem lost the call (NO CARRIER), so nothing more was sent; check the telephone line</source>
        <translation>die Leitung ist abgebrochen: das Modem hat die Verbindung verloren (NO CARRIER), daher wurde nichts mehr gesendet; die Telefonleitung prüfen</translation>
    </message>
    <message>
        <source>the gateway was taken away during the run: put it back, switch it off and on, and flash it again</source>
        <translation>das Gateway wurde während des Laufs entnommen: wieder einsetzen, aus- und einschalten und erneut flashen</translation>
    </message>
</context>
<context>
    <name>Station</name>
    <message>
        <source>gateway taken away</source>
        <translation>Gateway entnommen</translation>
    </message>
    <message>
        <source>gateway with version %1 answered</source>
        <translation>Gateway mit Version %1 hat geantwortet</translation>
    </message>
    <message>
        <source>gateway answered</source>
        <translation>Gateway hat geantwortet</translation>
    </message>
    <message>
        <source>this session: %1 written, %2 already current, %3 failed</source>
        <translation>diese Sitzung: %1 geschrieben, %2 bereits aktuell, %3 fehlgeschlagen</translation>
    </message>
    <message>
        <source>serial port or network port to serve, as for flash; repeatable</source>
        <translation>serielle Schnittstelle oder Netzwerkport, wie bei flash; wiederholbar</translation>
    </message>
    <message>
        <source>write every gateway met, not only one older than the image</source>
        <translation>jedes angetroffene Gateway schreiben, nicht nur eines, das älter als das Abbild ist</translation>
    </message>
    <message>
        <source>one JSON object per line for every event, as flash --json, plus
&quot;waiting&quot; and &quot;removed&quot;</source>
        <translation>ein JSON-Objekt je Zeile für jedes Ereignis, wie bei flash --json, dazu
&quot;waiting&quot; und &quot;removed&quot;</translation>
    </message>
    <message>
        <source>keep the records in this SQLite FILE or PostgreSQL URL (as for flash)</source>
        <translation>die Aufzeichnungen in dieser SQLite-Datei FILE oder PostgreSQL-URL führen (wie bei flash)</translation>
    </message>
    <message>
        <source>keep no records</source>
        <translation>keine Aufzeichnungen führen</translation>
    </message>
    <message>
        <source>this text</source>
        <translation>dieser Text</translation>
    </message>
    <message>
        <source>flash this image (binary, S-records, Intel HEX or ELF) instead of
the built-in ones</source>
        <translation>dieses Abbild (binär, S-Records, Intel-HEX oder ELF) statt der
eingebauten flashen</translation>
    </message>
    <message>
        <source>record pending: %1</source>
        <translation>Aufzeichnung ausstehend: %1</translation>
    </message>
    <message>
        <source>written — restarting</source>
        <translation>geschrieben — startet neu</translation>
    </message>
    <message>
        <source>port unusable: %1</source>
        <translation>Port nicht nutzbar: %1</translation>
    </message>
    <message>
        <source>current — take it out</source>
        <translation>aktuell — bitte entnehmen</translation>
    </message>
    <message>
        <source>FAILED: %1 — take it out</source>
        <translation>FEHLGESCHLAGEN: %1 — bitte entnehmen</translation>
    </message>
    <message>
        <source>written — take it out</source>
        <translation>geschrieben — bitte entnehmen</translation>
    </message>
    <message>
        <source>how a gateway on the socket is seen between runs: ping (default; a bare
STX that it acknowledges, never the flash-mode request), dsr, cts, dcd, ri
(a modem-status line wired to the gateway) or enter (the operator presses
Enter for the next gateway)</source>
        <translation>wie ein Gateway am Sockel zwischen den Läufen erkannt wird: ping (Vorgabe;
ein einzelnes STX, das es quittiert, nie die Flash-Modus-Anforderung), dsr,
cts, dcd, ri (eine Modem-Statusleitung, die mit dem Gateway verdrahtet ist)
oder enter (der Bediener drückt Enter für das nächste Gateway)</translation>
    </message>
    <message>
        <source>after a write, silence of up to MS is the gateway restarting, not its
removal (default 5000)</source>
        <translation>nach dem Schreiben ist Stille bis MS ein Neustart des Gateways, nicht
seine Entnahme (Vorgabe 5000)</translation>
    </message>
    <message>
        <source>silence of MS is the gateway&apos;s removal (default 1000)</source>
        <translation>Stille von MS ist die Entnahme des Gateways (Vorgabe 1000)</translation>
    </message>
    <message>
        <source>ring the terminal&apos;s bell on a failure</source>
        <translation>bei einem Fehler die Glocke des Terminals läuten</translation>
    </message>
    <message>
        <source>--presence needs ping, dsr, cts, dcd, ri or enter</source>
        <translation>--presence verlangt ping, dsr, cts, dcd, ri oder enter</translation>
    </message>
    <message>
        <source>%1 needs milliseconds from 0 to 600000</source>
        <translation>%1 verlangt Millisekunden von 0 bis 600000</translation>
    </message>
    <message>
        <source>usage: quorlix station --port DEV [--port DEV2 ...] [--image FILE] [--always]
                       [--presence ping|dsr|cts|dcd|ri|enter] [--restart-ms MS]
                       [--away-ms MS] [--json] [--records FILE|URL | --no-records]

Flashes gateway after gateway, unattended, on every named port on its own: watches
the socket (a bare STX a few times a second, which a gateway acknowledges and
which changes nothing on it), flashes a gateway once it answers, records the run,
shows the result, and leaves the gateway alone until it has been taken away.

</source>
        <translation>Aufruf: quorlix station --port DEV [--port DEV2 ...] [--image FILE] [--always]
                       [--presence ping|dsr|cts|dcd|ri|enter] [--restart-ms MS]
                       [--away-ms MS] [--json] [--records FILE|URL | --no-records]

Flasht Gateway um Gateway, unbeaufsichtigt, an jedem genannten Port für sich:
beobachtet den Sockel (ein einzelnes STX einige Male pro Sekunde, das ein Gateway
quittiert und das an ihm nichts ändert), flasht ein Gateway, sobald es antwortet,
zeichnet den Lauf auf, zeigt das Ergebnis und lässt das Gateway in Ruhe, bis es
entnommen wurde.

</translation>
    </message>
    <message>
        <source>
Version policy: without --always only a gateway older than the image is written;
any other is recorded as already-current and left as it is. Each gateway gets the
flash-mode request once: while it stays it is never asked again, whatever --always
says. After a write, silence of up to --restart-ms is its restart; otherwise
silence of --away-ms is its removal, and whatever answers next is a new gateway.

Ctrl-C (or TERM) stops the station: a port that waits stops at once, a flash in
progress is cancelled as flash cancels it. Exit status: 0 when every gateway met
was written or already current, else the worst status of flash (1, 2 or 3); 128 +
the signal&apos;s number when a flash was interrupted; 64 usage error, 66 image file
not readable.
</source>
        <translation>
Versionsregel: ohne --always wird nur ein Gateway geschrieben, das älter als das
Abbild ist; jedes andere wird als already-current aufgezeichnet und bleibt, wie es
ist. Jedes Gateway erhält die Flash-Modus-Anforderung einmal: solange es bleibt,
wird es nie wieder gefragt, auch nicht mit --always. Nach dem Schreiben ist Stille
bis --restart-ms sein Neustart; sonst ist Stille von --away-ms seine Entnahme, und
was danach antwortet, ist ein neues Gateway.

Strg-C (oder TERM) beendet die Station: ein wartender Port hört sofort auf, ein
laufendes Flashen wird abgebrochen, wie flash es abbricht. Rückgabewert: 0, wenn
jedes angetroffene Gateway geschrieben oder bereits aktuell war, sonst der
schlechteste Wert von flash (1, 2 oder 3); 128 + die Nummer des Signals, wenn ein
Flashen unterbrochen wurde; 64 Aufruffehler, 66 Abbilddatei nicht lesbar.
</translation>
    </message>
    <message>
        <source>the port cannot be opened</source>
        <translation>der Port lässt sich nicht öffnen</translation>
    </message>
    <message>
        <source>%1 written, %2 current, %3 failed%4; median %5 s per gateway</source>
        <translation>%1 geschrieben, %2 aktuell, %3 fehlgeschlagen%4; Median %5 s pro Gateway</translation>
    </message>
    <message>
        <source>shift total</source>
        <translation>Schichtsumme</translation>
    </message>
    <message>
        <source>all ports</source>
        <translation>alle Ports</translation>
    </message>
    <message>
        <source>%1 written, %2 current, %3 failed%4</source>
        <translation>%1 geschrieben, %2 aktuell, %3 fehlgeschlagen%4</translation>
    </message>
</context>
<context>
    <name>Summary</name>
    <message>
        <source>day</source>
        <translation>Tag</translation>
    </message>
    <message>
        <source>port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>host</source>
        <translation>Rechner</translation>
    </message>
    <message>
        <source>image</source>
        <translation>Abbild</translation>
    </message>
    <message>
        <source>reason</source>
        <translation>Grund</translation>
    </message>
    <message>
        <source>all</source>
        <translation>gesamt</translation>
    </message>
    <message>
        <source>runs</source>
        <translation>Läufe</translation>
    </message>
    <message>
        <source>yield %</source>
        <translation>Ausbeute %</translation>
    </message>
    <message>
        <source>most frequent reasons</source>
        <translation>häufigste Gründe</translation>
    </message>
</context>
<context>
    <name>Window</name>
    <message>
        <source>Confirmation</source>
        <translation>Bestätigung</translation>
    </message>
    <message>
        <source>BinFile</source>
        <translation>BinFile</translation>
    </message>
    <message>
        <source>Flash</source>
        <translation>Flash</translation>
    </message>
    <message>
        <source>ComPort</source>
        <translation>ComPort</translation>
    </message>
    <message>
        <source> - Developer Version</source>
        <translation> - Developer Version</translation>
    </message>
    <message>
        <source>Binary file</source>
        <translation>Binärfile</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>&amp;Abort</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Flashing is still going on.<byte value="xd"/>If it is aborted, the gateway stays in flash mode and must be flashed again.<byte value="xd"/>Abort flashing ?</source>
        <translation>Das Flashen läuft noch.<byte value="xd"/>Wird es abgebrochen, bleibt das Gateway im Flashmodus und muss erneut geflasht werden.<byte value="xd"/>Soll das Flashen abgebrochen werden ?</translation>
    </message>
    <message>
        <source>connecting to the device server</source>
        <translation>verbinde mit dem Geräteserver</translation>
    </message>
    <message>
        <source>Motorola S-record</source>
        <translation>Motorola-S-Record</translation>
    </message>
    <message>
        <source>Intel HEX</source>
        <translation>Intel-HEX</translation>
    </message>
    <message>
        <source>All images</source>
        <translation>Alle Abbilder</translation>
    </message>
    <message>
        <source>ELF</source>
        <translation>ELF</translation>
    </message>
    <message>
        <source>All files</source>
        <translation>Alle Dateien</translation>
    </message>
</context>
</TS>
