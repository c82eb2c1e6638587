<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>Campaign</name>
    <message>
        <source>the gateways: CSV with the columns name, port, dial, group, host</source>
        <translation>the gateways: CSV with the columns name, port, dial, group, host</translation>
    </message>
    <message>
        <source>the image every gateway gets (stored with the campaign)</source>
        <translation>the image every gateway gets (stored with the campaign)</translation>
    </message>
    <message>
        <source>tries after a failure, per gateway (default 2)</source>
        <translation>tries after a failure, per gateway (default 2)</translation>
    </message>
    <message>
        <source>wait before the first retry, doubled after each (default 60s;
30s, 5m, 1h)</source>
        <translation>wait before the first retry, doubled after each (default 60s;
30s, 5m, 1h)</translation>
    </message>
    <message>
        <source>halt the campaign when more of a group fail (count or percentage;
none: never)</source>
        <translation>halt the campaign when more of a group fail (count or percentage;
none: never)</translation>
    </message>
    <message>
        <source>new claims only inside this daily window, each host&apos;s local time
(none: any time)</source>
        <translation>new claims only inside this daily window, each host&apos;s local time
(none: any time)</translation>
    </message>
    <message>
        <source>how long a claim holds when its host stops renewing it
(default 6m: the guard time and a margin)</source>
        <translation>how long a claim holds when its host stops renewing it
(default 6m: the guard time and a margin)</translation>
    </message>
    <message>
        <source>flashes at once (default 16)</source>
        <translation>flashes at once (default 16)</translation>
    </message>
    <message>
        <source>JSON instead of text</source>
        <translation>JSON instead of text</translation>
    </message>
    <message>
        <source>CSV (RFC 4180) with a header row</source>
        <translation>CSV (RFC 4180) with a header row</translation>
    </message>
    <message>
        <source>a spreadsheet FILE (.xlsx): counts as numbers, texts as texts</source>
        <translation>a spreadsheet FILE (.xlsx): counts as numbers, texts as texts</translation>
    </message>
    <message>
        <source>redraw every two seconds until done</source>
        <translation>redraw every two seconds until done</translation>
    </message>
    <message>
        <source>the store: an SQLite FILE or postgresql://USER@HOST:PORT/DB</source>
        <translation>the store: an SQLite FILE or postgresql://USER@HOST:PORT/DB</translation>
    </message>
    <message>
        <source>Stores a campaign: its image, the inventory and the settings. A bad row of the
inventory is refused with its line and column, and nothing is stored.</source>
        <translation>Stores a campaign: its image, the inventory and the settings. A bad row of the
inventory is refused with its line and column, and nothing is stored.</translation>
    </message>
    <message>
        <source>Works the campaign until nothing is left that this host may do: claims
gateways one at a time, flashes each with --if-older, records each attempt.
Ctrl-C starts nothing new and stops the running flashes; a later run goes on.</source>
        <translation>Works the campaign until nothing is left that this host may do: claims
gateways one at a time, flashes each with --if-older, records each attempt.
Ctrl-C starts nothing new and stops the running flashes; a later run goes on.</translation>
    </message>
    <message>
        <source>Counts per group, the failure share against the threshold, the rate
and the time left.</source>
        <translation>Counts per group, the failure share against the threshold, the rate
and the time left.</translation>
    </message>
    <message>
        <source>One row per gateway: its state, attempts, last reason and hint, the versions
before and after, and the ids of its records.</source>
        <translation>One row per gateway: its state, attempts, last reason and hint, the versions
before and after, and the ids of its records.</translation>
    </message>
    <message>
        <source>Changes the campaign&apos;s settings; runs take them up with their next claim.</source>
        <translation>Changes the campaign&apos;s settings; runs take them up with their next claim.</translation>
    </message>
    <message>
        <source>Goes on after a halt; the failures that caused it no longer count.</source>
        <translation>Goes on after a halt; the failures that caused it no longer count.</translation>
    </message>
    <message>
        <source>The campaigns of the store, one per line.</source>
        <translation>The campaigns of the store, one per line.</translation>
    </message>
    <message>
        <source>The campaign&apos;s image, settings and inventory.</source>
        <translation>The campaign&apos;s image, settings and inventory.</translation>
    </message>
    <message>
        <source>Removes the campaign (not its records); refused while a run works on it.</source>
        <translation>Removes the campaign (not its records); refused while a run works on it.</translation>
    </message>
    <message>
        <source>usage:</source>
        <translation>usage:</translation>
    </message>
    <message>
        <source>quorlix campaign COMMAND --help tells more of each.</source>
        <translation>quorlix campaign COMMAND --help tells more of each.</translation>
    </message>
    <message>
        <source>--retries takes a number from 0 to 100, not %1</source>
        <translation>--retries takes a number from 0 to 100, not %1</translation>
    </message>
    <message>
        <source>%1 takes a duration such as 30s, 5m or 1h, not %2</source>
        <translation>%1 takes a duration such as 30s, 5m or 1h, not %2</translation>
    </message>
    <message>
        <source>--window takes HH:MM-HH:MM (local time), not %1</source>
        <translation>--window takes HH:MM-HH:MM (local time), not %1</translation>
    </message>
    <message>
        <source>retries %1 after %2 (doubling), max failures %3, window %4, lease %5</source>
        <translation>retries %1 after %2 (doubling), max failures %3, window %4, lease %5</translation>
    </message>
    <message>
        <source>--inventory FILE is needed</source>
        <translation>--inventory FILE is needed</translation>
    </message>
    <message>
        <source>--image FILE is needed</source>
        <translation>--image FILE is needed</translation>
    </message>
    <message>
        <source>cannot read the inventory %1: %2</source>
        <translation>cannot read the inventory %1: %2</translation>
    </message>
    <message>
        <source>campaign %1: %2 gateways in %3 groups, image %4 (SHA-256 %5)</source>
        <translation>campaign %1: %2 gateways in %3 groups, image %4 (SHA-256 %5)</translation>
    </message>
    <message>
        <source>halted</source>
        <translation>halted</translation>
    </message>
    <message>
        <source>campaign %1, created %2</source>
        <translation>campaign %1, created %2</translation>
    </message>
    <message>
        <source>image %1 (%2), SHA-256 %3</source>
        <translation>image %1 (%2), SHA-256 %3</translation>
    </message>
    <message>
        <source>unknown campaign command: %1</source>
        <translation>unknown campaign command: %1</translation>
    </message>
    <message>
        <source>the campaign&apos;s NAME is missing</source>
        <translation>the campaign&apos;s NAME is missing</translation>
    </message>
    <message>
        <source>a campaign&apos;s name has 1 to 200 characters</source>
        <translation>a campaign&apos;s name has 1 to 200 characters</translation>
    </message>
    <message>
        <source>--jobs takes a number from 1 to 1024, not %1</source>
        <translation>--jobs takes a number from 1 to 1024, not %1</translation>
    </message>
    <message>
        <source>campaign %1 deleted; its records stay</source>
        <translation>campaign %1 deleted; its records stay</translation>
    </message>
    <message>
        <source>campaign %1 goes on</source>
        <translation>campaign %1 goes on</translation>
    </message>
    <message>
        <source>campaign %1: %2</source>
        <translation>campaign %1: %2</translation>
    </message>
    <message>
        <source>text after the closing quote</source>
        <translation>text after the closing quote</translation>
    </message>
    <message>
        <source>a quoted field is not closed</source>
        <translation>a quoted field is not closed</translation>
    </message>
    <message>
        <source>%1: line %2, column %3: %4</source>
        <translation>%1: line %2, column %3: %4</translation>
    </message>
    <message>
        <source>the inventory is empty</source>
        <translation>the inventory is empty</translation>
    </message>
    <message>
        <source>unknown column %1 (known: name, port, dial, group, host)</source>
        <translation>unknown column %1 (known: name, port, dial, group, host)</translation>
    </message>
    <message>
        <source>the column %1 appears twice</source>
        <translation>the column %1 appears twice</translation>
    </message>
    <message>
        <source>the column %1 is missing</source>
        <translation>the column %1 is missing</translation>
    </message>
    <message>
        <source>more fields than the header has columns (%1)</source>
        <translation>more fields than the header has columns (%1)</translation>
    </message>
    <message>
        <source>the name is empty</source>
        <translation>the name is empty</translation>
    </message>
    <message>
        <source>the name %1 is taken by line %2</source>
        <translation>the name %1 is taken by line %2</translation>
    </message>
    <message>
        <source>the port is empty</source>
        <translation>the port is empty</translation>
    </message>
    <message>
        <source>%1 is no network port (rfc2217://HOST:PORT or tcp://HOST:PORT)</source>
        <translation>%1 is no network port (rfc2217://HOST:PORT or tcp://HOST:PORT)</translation>
    </message>
    <message>
        <source>a dialled gateway&apos;s port is the modem&apos;s local port</source>
        <translation>a dialled gateway&apos;s port is the modem&apos;s local port</translation>
    </message>
    <message>
        <source>the inventory lists no gateway</source>
        <translation>the inventory lists no gateway</translation>
    </message>
    <message>
        <source>%1: flashing on %2 (attempt %3)</source>
        <translation>%1: flashing on %2 (attempt %3)</translation>
    </message>
    <message>
        <source>%1: flashing on %2 (attempt %3, claim of %4 ran out)</source>
        <translation>%1: flashing on %2 (attempt %3, claim of %4 ran out)</translation>
    </message>
    <message>
        <source>%1: written (%2 -&gt; %3)</source>
        <translation>%1: written (%2 -&gt; %3)</translation>
    </message>
    <message>
        <source>%1: current already (%2)</source>
        <translation>%1: current already (%2)</translation>
    </message>
    <message>
        <source>%1: failed (%2), tried again at %3</source>
        <translation>%1: failed (%2), tried again at %3</translation>
    </message>
    <message>
        <source>%1: failed (%2)</source>
        <translation>%1: failed (%2)</translation>
    </message>
    <message>
        <source>%1: stopped, left for a later run</source>
        <translation>%1: stopped, left for a later run</translation>
    </message>
    <message>
        <source>interrupted; campaign run goes on from here</source>
        <translation>interrupted; campaign run goes on from here</translation>
    </message>
    <message>
        <source>the campaign is gone</source>
        <translation>the campaign is gone</translation>
    </message>
    <message>
        <source>halted: too many failures (see campaign status; campaign resume goes on)</source>
        <translation>halted: too many failures (see campaign status; campaign resume goes on)</translation>
    </message>
    <message>
        <source>outside the window %1; nothing new starts until it opens</source>
        <translation>outside the window %1; nothing new starts until it opens</translation>
    </message>
    <message>
        <source>nothing left for this host</source>
        <translation>nothing left for this host</translation>
    </message>
    <message>
        <source>campaign %1 on %2: %3 written, %4 current, %5 failed; %6</source>
        <translation>campaign %1 on %2: %3 written, %4 current, %5 failed; %6</translation>
    </message>
    <message>
        <source>the image stored with campaign %1 is damaged</source>
        <translation>the image stored with campaign %1 is damaged</translation>
    </message>
    <message>
        <source>campaign %1: image %2, %3</source>
        <translation>campaign %1: image %2, %3</translation>
    </message>
    <message>
        <source>HALTED: %1 of %2 gateways of group %3 failed, more than the %4 allowed (--max-failures %5); campaign resume goes on</source>
        <translation>HALTED: %1 of %2 gateways of group %3 failed, more than the %4 allowed (--max-failures %5); campaign resume goes on</translation>
    </message>
    <message>
        <source>group %1: %2</source>
        <translation>group %1: %2</translation>
    </message>
    <message>
        <source>failed %1 of %2 allowed</source>
        <translation>failed %1 of %2 allowed</translation>
    </message>
    <message>
        <source>rate %1 per minute over the last 10 minutes; time left %2</source>
        <translation>rate %1 per minute over the last 10 minutes; time left %2</translation>
    </message>
    <message>
        <source>%1 gateways: %2 pending, %3 claimed, %4 written, %5 current, %6 failed</source>
        <translation>%1 gateways: %2 pending, %3 claimed, %4 written, %5 current, %6 failed</translation>
    </message>
    <message>
        <source>%1 retrying, next at %2</source>
        <translation>%1 retrying, next at %2</translation>
    </message>
    <message>
        <source>%1 attempts</source>
        <translation>%1 attempts</translation>
    </message>
    <message>
        <source>--max-failures takes a count or a percentage (5 or 5%), not %1</source>
        <translation>--max-failures takes a count or a percentage (5 or 5%), not %1</translation>
    </message>
    <message>
        <source>campaign tables: %1</source>
        <translation>campaign tables: %1</translation>
    </message>
    <message>
        <source>a campaign named %1 exists already</source>
        <translation>a campaign named %1 exists already</translation>
    </message>
    <message>
        <source>no campaign named %1</source>
        <translation>no campaign named %1</translation>
    </message>
    <message>
        <source>campaign %1 is being worked on (by %2); not deleted</source>
        <translation>campaign %1 is being worked on (by %2); not deleted</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>serial port: COM1 (= /dev/ttyS0), ttyUSB0 (= /dev/ttyUSB0) or a path,
such as a link to one, or a serial device server on the network:
rfc2217://HOST:PORT (RFC 2217) or tcp://HOST:PORT (raw); repeatable</source>
        <translation>serial port: COM1 (= /dev/ttyS0), ttyUSB0 (= /dev/ttyUSB0) or a path,
such as a link to one, or a serial device server on the network:
rfc2217://HOST:PORT (RFC 2217) or tcp://HOST:PORT (raw); repeatable</translation>
    </message>
    <message>
        <source>answer OK when the device&apos;s firmware is not older than the image</source>
        <translation>answer OK when the device&apos;s firmware is not older than the image</translation>
    </message>
    <message>
        <source>answer Cancel to that question (the default without a terminal)</source>
        <translation>answer Cancel to that question (the default without a terminal)</translation>
    </message>
    <message>
        <source>write the communication log of every port to FILE as the run goes</source>
        <translation>write the communication log of every port to FILE as the run goes</translation>
    </message>
    <message>
        <source>no progress, only the results and the summary</source>
        <translation>no progress, only the results and the summary</translation>
    </message>
    <message>
        <source>one JSON object per line for every event of every port, and
nothing else on standard output; no question is asked</source>
        <translation>one JSON object per line for every event of every port, and
nothing else on standard output; no question is asked</translation>
    </message>
    <message>
        <source>reach the gateway through a Hayes modem on the port: dial
NUMBER (digits, * # , W; blanks and - ( ) are dropped),
flash once connected, hang up</source>
        <translation>reach the gateway through a Hayes modem on the port: dial
NUMBER (digits, * # , W; blanks and - ( ) are dropped),
flash once connected, hang up</translation>
    </message>
    <message>
        <source>initialisation command sent to the modem before the dial,
e.g. ATE0V1</source>
        <translation>initialisation command sent to the modem before the dial,
e.g. ATE0V1</translation>
    </message>
    <message>
        <source>dial with pulses (ATDP) instead of tones (ATDT)</source>
        <translation>dial with pulses (ATDP) instead of tones (ATDT)</translation>
    </message>
    <message>
        <source>seconds the modem may take to connect (default 60)</source>
        <translation>seconds the modem may take to connect (default 60)</translation>
    </message>
    <message>
        <source>exit 1 when a success was not confirmed by the device (no end
answer within 8000 ms of the write command)</source>
        <translation>exit 1 when a success was not confirmed by the device (no end
answer within 8000 ms of the write command)</translation>
    </message>
    <message>
        <source>this text</source>
        <translation>this text</translation>
    </message>
    <message>
        <source>option %1 takes no value</source>
        <translation>option %1 takes no value</translation>
    </message>
    <message>
        <source>unexpected argument: %1</source>
        <translation>unexpected argument: %1</translation>
    </message>
    <message>
        <source>port given twice: %1</source>
        <translation>port given twice: %1</translation>
    </message>
    <message>
        <source>%1 and %2 exclude each other</source>
        <translation>%1 and %2 exclude each other</translation>
    </message>
    <message>
        <source>--dial takes exactly one --port (the modem&apos;s)</source>
        <translation>--dial takes exactly one --port (the modem&apos;s)</translation>
    </message>
    <message>
        <source>--dial-timeout needs seconds from 1 to 3600</source>
        <translation>--dial-timeout needs seconds from 1 to 3600</translation>
    </message>
    <message>
        <source>--init, --pulse and --dial-timeout go with --dial</source>
        <translation>--init, --pulse and --dial-timeout go with --dial</translation>
    </message>
    <message>
        <source>missing --port</source>
        <translation>missing --port</translation>
    </message>
    <message>
        <source>interrupted (signal %1) while connecting to the device server</source>
        <translation>interrupted (signal %1) while connecting to the device server</translation>
    </message>
    <message>
        <source>interrupted (signal %1) after the write command: the gateway may have written the image</source>
        <translation>interrupted (signal %1) after the write command: the gateway may have written the image</translation>
    </message>
    <message>
        <source>interrupted (signal %1) before flash mode</source>
        <translation>interrupted (signal %1) before flash mode</translation>
    </message>
    <message>
        <source>interrupted (signal %1) during the blocks (%2 of %3 acknowledged)</source>
        <translation>interrupted (signal %1) during the blocks (%2 of %3 acknowledged)</translation>
    </message>
    <message>
        <source>interrupted (signal %1) while leaving flash mode without writing</source>
        <translation>interrupted (signal %1) while leaving flash mode without writing</translation>
    </message>
    <message>
        <source>the gateway has version %1 and the image %2, which is not newer; --yes writes it anyway</source>
        <translation>the gateway has version %1 and the image %2, which is not newer; --yes writes it anyway</translation>
    </message>
    <message>
        <source>the shipped firmware images are missing from the program</source>
        <translation>the shipped firmware images are missing from the program</translation>
    </message>
    <message>
        <source>not started: another port named cannot be used</source>
        <translation>not started: another port named cannot be used</translation>
    </message>
    <message>
        <source>cannot write the trace file %1</source>
        <translation>cannot write the trace file %1</translation>
    </message>
    <message>
        <source>(no message)</source>
        <translation>(no message)</translation>
    </message>
    <message>
        <source>the number holds %1, which a modem would take for a command (allowed: digits, * # , W, blanks and - ( ))</source>
        <translation>the number holds %1, which a modem would take for a command (allowed: digits, * # , W, blanks and - ( ))</translation>
    </message>
    <message>
        <source>a control character</source>
        <translation>a control character</translation>
    </message>
    <message>
        <source>the number is empty</source>
        <translation>the number is empty</translation>
    </message>
    <message>
        <source>the number is longer than %1 digits</source>
        <translation>the number is longer than %1 digits</translation>
    </message>
    <message>
        <source>the initialisation command must start with AT</source>
        <translation>the initialisation command must start with AT</translation>
    </message>
    <message>
        <source>the initialisation command is longer than %1 characters</source>
        <translation>the initialisation command is longer than %1 characters</translation>
    </message>
    <message>
        <source>the initialisation command holds a control character</source>
        <translation>the initialisation command holds a control character</translation>
    </message>
    <message>
        <source>the initialisation command holds +++</source>
        <translation>the initialisation command holds +++</translation>
    </message>
    <message>
        <source>open the window with DEV preselected</source>
        <translation>open the window with DEV preselected</translation>
    </message>
    <message>
        <source>program and image versions</source>
        <translation>program and image versions</translation>
    </message>
    <message>
        <source>a JSON array of objects with the keys name, kind, description,
vid, pid, serial, by_id and console (null where unknown)</source>
        <translation>a JSON array of objects with the keys name, kind, description,
vid, pid, serial, by_id and console (null where unknown)</translation>
    </message>
    <message>
        <source>(see %1 --help)</source>
        <translation>(see %1 --help)</translation>
    </message>
    <message>
        <source>%1 (variant %2): version %3, %4 non-erased blocks</source>
        <translation>%1 (variant %2): version %3, %4 non-erased blocks</translation>
    </message>
    <message>
        <source>usage: quorlix ports [--json]

Lists the serial ports, one per line with what each is: its kind, USB ids,
serial number, driver, stable /dev/serial/by-id link, and whether it is the
system console.

</source>
        <translation>usage: quorlix ports [--json]

Lists the serial ports, one per line with what each is: its kind, USB ids,
serial number, driver, stable /dev/serial/by-id link, and whether it is the
system console.

</translation>
    </message>
    <message>
        <source>no display for the window (DISPLAY is not set); without one use `quorlix flash --port PORT`</source>
        <translation>no display for the window (DISPLAY is not set); without one use `quorlix flash --port PORT`</translation>
    </message>
    <message>
        <source>--port opens the window and goes with no command</source>
        <translation>--port opens the window and goes with no command</translation>
    </message>
    <message>
        <source>unknown command: %1</source>
        <translation>unknown command: %1</translation>
    </message>
    <message>
        <source>language of every message: de (German) or en
(English); without it the locale decides</source>
        <translation>language of every message: de (German) or en
(English); without it the locale decides</translation>
    </message>
    <message>
        <source>--lang takes de or en, not %1</source>
        <translation>--lang takes de or en, not %1</translation>
    </message>
    <message>
        <source>unknown option: %1</source>
        <translation>unknown option: %1</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 needs a value</translation>
    </message>
    <message>
        <source>%1 given twice</source>
        <translation>%1 given twice</translation>
    </message>
    <message>
        <source>write only a gateway whose version is older than the image&apos;s;
leave any other unwritten as already-current (exit 0);
asks nothing, so it goes with neither --yes nor --no</source>
        <translation>write only a gateway whose version is older than the image&apos;s;
leave any other unwritten as already-current (exit 0);
asks nothing, so it goes with neither --yes nor --no</translation>
    </message>
    <message>
        <source>keep the record of every port&apos;s run in this SQLite FILE, or in
the PostgreSQL database postgresql://USER@HOST:PORT/DB (password
from PGPASSWORD or ~/.pgpass); default: ~/.local/share/quorlix/records.sqlite</source>
        <translation>keep the record of every port&apos;s run in this SQLite FILE, or in
the PostgreSQL database postgresql://USER@HOST:PORT/DB (password
from PGPASSWORD or ~/.pgpass); default: ~/.local/share/quorlix/records.sqlite</translation>
    </message>
    <message>
        <source>keep no record of the run</source>
        <translation>keep no record of the run</translation>
    </message>
    <message>
        <source>usage: quorlix flash --port DEV [--port DEV2 ...] [--image FILE] [--yes | --no]
                     [--trace FILE] [--quiet | --json] [--require-confirmation]
                     [--if-older] [--records FILE|URL | --no-records]
       quorlix flash --port DEV --dial NUMBER [--init AT...] [--pulse] [--dial-timeout S] ...

Flashes the gateway on every named port at once and prints each port&apos;s result.

</source>
        <translation>usage: quorlix flash --port DEV [--port DEV2 ...] [--image FILE] [--yes | --no]
                     [--trace FILE] [--quiet | --json] [--require-confirmation]
                     [--if-older] [--records FILE|URL | --no-records]
       quorlix flash --port DEV --dial NUMBER [--init AT...] [--pulse] [--dial-timeout S] ...

Flashes the gateway on every named port at once and prints each port&apos;s result.

</translation>
    </message>
    <message>
        <source>already current: the gateway has version %1, the image %2; not written</source>
        <translation>already current: the gateway has version %1, the image %2; not written</translation>
    </message>
    <message>
        <source>only runs on this port, named as in the run</source>
        <translation>only runs on this port, named as in the run</translation>
    </message>
    <message>
        <source>one JSON object per record and line</source>
        <translation>one JSON object per record and line</translation>
    </message>
    <message>
        <source>the store to list: an SQLite FILE or postgresql://USER@HOST:PORT/DB</source>
        <translation>the store to list: an SQLite FILE or postgresql://USER@HOST:PORT/DB</translation>
    </message>
    <message>
        <source>no store: nothing to list</source>
        <translation>no store: nothing to list</translation>
    </message>
    <message>
        <source>--no-records leaves no store to list</source>
        <translation>--no-records leaves no store to list</translation>
    </message>
    <message>
        <source>%1 more record(s) wait in %2 until a run can write them to the store</source>
        <translation>%1 more record(s) wait in %2 until a run can write them to the store</translation>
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
        <translation>usage: quorlix flash --port DEV [--port DEV2 ...] [--image FILE] [--yes | --no]
                     [--trace FILE] [--quiet | --json] [--if-older]
                     [--records FILE|URL | --no-records]
       quorlix flash --help    the flash options in full
       quorlix ports [--json]  serial ports, one per line with what each is
       quorlix station --port DEV [--port DEV2 ...] [--image FILE] [--always] [--json]
                               gateway after gateway, unattended (see station --help)
       quorlix records [--since TIME] [--port DEV] [--outcome O] [--csv | --json]
                               the record of every run, newest first
       quorlix [--port DEV]    the window, with DEV preselected

</translation>
    </message>
    <message>
        <source>flash this image for every controller variant: a 131072-byte
binary file, S-records, Intel HEX or ELF (see Image files below)</source>
        <translation>flash this image for every controller variant: a 131072-byte
binary file, S-records, Intel HEX or ELF (see Image files below)</translation>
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
Image files: what FILE holds says how it is read, never its name: S-records,
Intel HEX, a 32-bit ELF file (its loadable segments at their load addresses),
or else a binary file whose first 131072 bytes are the flash. A record file
places its data within the flash at 0E0000h-0FFFFFh, each byte once, and ends
with its end record (S7, S8 or S9; Intel HEX type 01) or, for S-records, with an
S5 or S6 that counts every data record before it; what a file leaves out is
erased (0xFF). The version is the first two bytes of the flash.
</translation>
    </message>
    <message>
        <source>only runs started at or after TIME: today, yesterday, -8h, -30m,
-2d, 2024-05-01, 21:23, 2024-05-01T10:00 (local time) or
2024-05-01T08:00Z</source>
        <translation>only runs started at or after TIME: today, yesterday, -8h, -30m,
-2d, 2024-05-01, 21:23, 2024-05-01T10:00 (local time) or
2024-05-01T08:00Z</translation>
    </message>
    <message>
        <source>only runs started before TIME, written as for --since</source>
        <translation>only runs started before TIME, written as for --since</translation>
    </message>
    <message>
        <source>only runs with one of these outcomes, comma-separated: written,
already-current, not-written, device-error, time-out, failed,
unknown</source>
        <translation>only runs with one of these outcomes, comma-separated: written,
already-current, not-written, device-error, time-out, failed,
unknown</translation>
    </message>
    <message>
        <source>counts per outcome, the yield and the most frequent reasons</source>
        <translation>counts per outcome, the yield and the most frequent reasons</translation>
    </message>
    <message>
        <source>the summary per day, port, host, image or reason
(implies --summary)</source>
        <translation>the summary per day, port, host, image or reason
(implies --summary)</translation>
    </message>
    <message>
        <source>CSV (RFC 4180) with a header row, for scripts</source>
        <translation>CSV (RFC 4180) with a header row, for scripts</translation>
    </message>
    <message>
        <source>a spreadsheet FILE (.xlsx) with dates, numbers and texts as such</source>
        <translation>a spreadsheet FILE (.xlsx) with dates, numbers and texts as such</translation>
    </message>
    <message>
        <source>%1 takes today, yesterday, -8h, -30m, -2d, a date, a time of day or a date and time, not %2</source>
        <translation>%1 takes today, yesterday, -8h, -30m, -2d, a date, a time of day or a date and time, not %2</translation>
    </message>
    <message>
        <source>unknown outcome &quot;%1&quot;; the outcomes are %2</source>
        <translation>unknown outcome &quot;%1&quot;; the outcomes are %2</translation>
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
        <translation>usage: quorlix records [--since TIME] [--until TIME] [--port DEV]
                       [--outcome OUTCOME,...] [--summary [--by GROUP]]
                       [--csv | --json | --xlsx FILE] [--records FILE|URL]

Lists the records of the flash runs kept in the store, newest first: when each
run started (local time with its offset), the port, the outcome and its
reason, the exit status, the device&apos;s version before, the image&apos;s version,
SHA-256 and file, the seconds, the blocks sent and the host; CSV, JSON and the
spreadsheet hold every field, times in UTC. --summary counts the outcomes
instead, with the yield (written of all runs but those already current).

</translation>
    </message>
    <message>
        <source>--by takes day, port, host, image or reason, not %1</source>
        <translation>--by takes day, port, host, image or reason, not %1</translation>
    </message>
    <message>
        <source>copy the SQLite store to FILE, consistent while stations write,
instead of listing</source>
        <translation>copy the SQLite store to FILE, consistent while stations write,
instead of listing</translation>
    </message>
    <message>
        <source>%1 backed up to %2</source>
        <translation>%1 backed up to %2</translation>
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
</translation>
    </message>
    <message>
        <source>       quorlix campaign create|run|status|report|set|resume|list|show|delete ...
                               a fleet of gateways brought to one image (see campaign --help)

</source>
        <translation>       quorlix campaign create|run|status|report|set|resume|list|show|delete ...
                               a fleet of gateways brought to one image (see campaign --help)

</translation>
    </message>
    <message>
        <source>only the attempts of this campaign</source>
        <translation>only the attempts of this campaign</translation>
    </message>
</context>
<context>
    <name>FlashRun</name>
    <message>
        <source>No connection: the modem did not connect within %1 s, flashing is stopped !</source>
        <translation>No connection: the modem did not connect within %1 s, flashing is stopped !</translation>
    </message>
    <message>
        <source>Invalid number or modem initialisation, flashing is stopped !</source>
        <translation>Invalid number or modem initialisation, flashing is stopped !</translation>
    </message>
    <message>
        <source>No connection: the modem says &quot;%1&quot;, flashing is stopped !</source>
        <translation>No connection: the modem says &quot;%1&quot;, flashing is stopped !</translation>
    </message>
    <message>
        <source>The version%1 of your gateway is current.<byte value="xd"/>Write the version%2anyway ?</source>
        <translation>The version%1 of your gateway is current.<byte value="xd"/>Write the version%2anyway ?</translation>
    </message>
    <message>
        <source>An error occurred, flashing is stopped !<byte value="xd"/>Place:%1, Code:%2, Noise:%3</source>
        <translation>An error occurred, flashing is stopped !<byte value="xd"/>Place:%1, Code:%2, Noise:%3</translation>
    </message>
    <message>
        <source>Gateway variant %1 is not supported, not flashed !!!</source>
        <translation>Gateway variant %1 is not supported, not flashed !!!</translation>
    </message>
    <message>
        <source>Flashing the gateway cancelled, please restart the gateway !!!</source>
        <translation>Flashing the gateway cancelled, please restart the gateway !!!</translation>
    </message>
    <message>
        <source>Gateway flashed successfully !!!</source>
        <translation>Gateway flashed successfully !!!</translation>
    </message>
    <message>
        <source>Flash mode left without writing</source>
        <translation>Flash mode left without writing</translation>
    </message>
    <message>
        <source>Flasher flashed successfully !!!</source>
        <translation>Flasher flashed successfully !!!</translation>
    </message>
    <message>
        <source>An error occurred, not flashed !!!</source>
        <translation>An error occurred, not flashed !!!</translation>
    </message>
    <message>
        <source>TimeOut Error!<byte value="xd"/>Flashing has failed<byte value="xd"/>A time-out occurred while flashing !</source>
        <translation>TimeOut Error!<byte value="xd"/>Flashing has failed<byte value="xd"/>A time-out occurred while flashing !</translation>
    </message>
</context>
<context>
    <name>GatewaySim</name>
    <message>
        <source>cannot open a pseudo-terminal: %1</source>
        <translation>cannot open a pseudo-terminal: %1</translation>
    </message>
    <message>
        <source>Try &apos;gateway-sim --help&apos;.</source>
        <translation>Try &apos;gateway-sim --help&apos;.</translation>
    </message>
    <message>
        <source>%1 exists and is no symbolic link; not replaced</source>
        <translation>%1 exists and is no symbolic link; not replaced</translation>
    </message>
    <message>
        <source>--listen needs tcp:PORT or rfc2217:PORT (optionally HOST:PORT)</source>
        <translation>--listen needs tcp:PORT or rfc2217:PORT (optionally HOST:PORT)</translation>
    </message>
    <message>
        <source>fault stall: &apos;%1&apos; is no MS@N (milliseconds up to 600000, telegram count)</source>
        <translation>fault stall: &apos;%1&apos; is no MS@N (milliseconds up to 600000, telegram count)</translation>
    </message>
    <message>
        <source>fault stall: &apos;%1&apos; is no P:MS (probability from 0 to 1, milliseconds up to 600000)</source>
        <translation>fault stall: &apos;%1&apos; is no P:MS (probability from 0 to 1, milliseconds up to 600000)</translation>
    </message>
    <message>
        <source>fault stall needs MS@N or P:MS</source>
        <translation>fault stall needs MS@N or P:MS</translation>
    </message>
    <message>
        <source>fault &apos;%1&apos; needs a value (NAME=VALUE)</source>
        <translation>fault &apos;%1&apos; needs a value (NAME=VALUE)</translation>
    </message>
    <message>
        <source>unknown fault &apos;%1&apos;</source>
        <translation>unknown fault &apos;%1&apos;</translation>
    </message>
    <message>
        <source>fault %1: &apos;%2&apos; is no probability from 0 to 1</source>
        <translation>fault %1: &apos;%2&apos; is no probability from 0 to 1</translation>
    </message>
    <message>
        <source>fault %1: &apos;%2&apos; is no telegram count</source>
        <translation>fault %1: &apos;%2&apos; is no telegram count</translation>
    </message>
    <message>
        <source>controller variant in the flash-mode answer (default 0)</source>
        <translation>controller variant in the flash-mode answer (default 0)</translation>
    </message>
    <message>
        <source>--variant needs a number from 0 to 255</source>
        <translation>--variant needs a number from 0 to 255</translation>
    </message>
    <message>
        <source>firmware version bytes in the answer (default 1.0; 5.31 is 5, 31);
without a value, as the last argument: print the program&apos;s version</source>
        <translation>firmware version bytes in the answer (default 1.0; 5.31 is 5, 31);
without a value, as the last argument: print the program&apos;s version</translation>
    </message>
    <message>
        <source>--version needs MAJOR.MINOR, each from 0 to 255</source>
        <translation>--version needs MAJOR.MINOR, each from 0 to 255</translation>
    </message>
    <message>
        <source>answer flash mode with the 2-byte form 00 02</source>
        <translation>answer flash mode with the 2-byte form 00 02</translation>
    </message>
    <message>
        <source>result of leaving flash mode with writing: written (0x01,
default), error (0xF0), none (0x00) or any byte value</source>
        <translation>result of leaving flash mode with writing: written (0x01,
default), error (0xF0), none (0x00) or any byte value</translation>
    </message>
    <message>
        <source>--result needs written, error, none or a byte value</source>
        <translation>--result needs written, error, none or a byte value</translation>
    </message>
    <message>
        <source>--flash-out needs a file name</source>
        <translation>--flash-out needs a file name</translation>
    </message>
    <message>
        <source>make PATH a symbolic link to the terminal (an existing link
is replaced, anything else is refused); removed on exit</source>
        <translation>make PATH a symbolic link to the terminal (an existing link
is replaced, anything else is refused); removed on exit</translation>
    </message>
    <message>
        <source>--link needs a path</source>
        <translation>--link needs a path</translation>
    </message>
    <message>
        <source>line speed: output leaves and input counts as arriving at
10 bits per byte; 0 is unpaced (default)</source>
        <translation>line speed: output leaves and input counts as arriving at
10 bits per byte; 0 is unpaced (default)</translation>
    </message>
    <message>
        <source>--baud needs a rate (0 for unpaced)</source>
        <translation>--baud needs a rate (0 for unpaced)</translation>
    </message>
    <message>
        <source>deliver output in bursts every MS milliseconds, like the
latency timer of a USB adapter (default 0, off)</source>
        <translation>deliver output in bursts every MS milliseconds, like the
latency timer of a USB adapter (default 0, off)</translation>
    </message>
    <message>
        <source>--chunk-ms needs milliseconds (0 for off)</source>
        <translation>--chunk-ms needs milliseconds (0 for off)</translation>
    </message>
    <message>
        <source>send each own telegram in two halves MS milliseconds apart,
as a transport that splits it would (default 0, off)</source>
        <translation>send each own telegram in two halves MS milliseconds apart,
as a transport that splits it would (default 0, off)</translation>
    </message>
    <message>
        <source>--split-ms needs milliseconds (0 for off)</source>
        <translation>--split-ms needs milliseconds (0 for off)</translation>
    </message>
    <message>
        <source>comma-separated faults (below), drawn from --seed</source>
        <translation>comma-separated faults (below), drawn from --seed</translation>
    </message>
    <message>
        <source>--faults needs a list</source>
        <translation>--faults needs a list</translation>
    </message>
    <message>
        <source>serve the device over the network too, one client at a time:
tcp:PORT (the line&apos;s bytes raw) or rfc2217:PORT (telnet with
serial port control); on 127.0.0.1 unless given as HOST:PORT;
port 0 takes a free one. The URL for the tool is printed as
the second line of the output</source>
        <translation>serve the device over the network too, one client at a time:
tcp:PORT (the line&apos;s bytes raw) or rfc2217:PORT (telnet with
serial port control); on 127.0.0.1 unless given as HOST:PORT;
port 0 takes a free one. The URL for the tool is printed as
the second line of the output</translation>
    </message>
    <message>
        <source>--listen needs tcp:PORT or rfc2217:PORT</source>
        <translation>--listen needs tcp:PORT or rfc2217:PORT</translation>
    </message>
    <message>
        <source>put a Hayes modem in front of the device: AT commands are
answered OK, a dial (ATD) connects with CONNECT 9600 after a
short delay, +++ between guard times returns to command mode,
ATH0 ends the call, a dropped call reports NO CARRIER</source>
        <translation>put a Hayes modem in front of the device: AT commands are
answered OK, a dial (ATD) connects with CONNECT 9600 after a
short delay, +++ between guard times returns to command mode,
ATH0 ends the call, a dropped call reports NO CARRIER</translation>
    </message>
    <message>
        <source>how a dial ends: connect (default), busy, no-dialtone,
no-carrier, or silent (the modem answers nothing at all)</source>
        <translation>how a dial ends: connect (default), busy, no-dialtone,
no-carrier, or silent (the modem answers nothing at all)</translation>
    </message>
    <message>
        <source>--modem-dial needs connect, busy, no-dialtone, no-carrier or silent</source>
        <translation>--modem-dial needs connect, busy, no-dialtone, no-carrier or silent</translation>
    </message>
    <message>
        <source>seed of the fault draws (default 0)</source>
        <translation>seed of the fault draws (default 0)</translation>
    </message>
    <message>
        <source>--seed needs a number</source>
        <translation>--seed needs a number</translation>
    </message>
    <message>
        <source>show this text</source>
        <translation>show this text</translation>
    </message>
    <message>
        <source>Usage: gateway-sim [OPTIONS]

A virtual LON gateway on a pseudo-terminal. Prints the path of the terminal&apos;s
device end as the first line of its output, then serves flash runs by the 3964R
procedure until it is killed or its standard input (a pipe or a terminal) closes.

</source>
        <translation>Usage: gateway-sim [OPTIONS]

A virtual LON gateway on a pseudo-terminal. Prints the path of the terminal&apos;s
device end as the first line of its output, then serves flash runs by the 3964R
procedure until it is killed or its standard input (a pipe or a terminal) closes.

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
</translation>
    </message>
    <message>
        <source>write the flash contents (131072 bytes) here when the host
leaves flash mode with writing; written whole or not at all;
with --devices one file per gateway: FILE.1, FILE.2, ...</source>
        <translation>write the flash contents (131072 bytes) here when the host
leaves flash mode with writing; written whole or not at all;
with --devices one file per gateway: FILE.1, FILE.2, ...</translation>
    </message>
    <message>
        <source>play N gateways one after the other, as on a production
bench: a flashed gateway stays --stay-ms answering with the
version it was given, is then taken away (the line is silent
for --away-ms) and the next one, with the configured version,
is put in place; after the last one nothing answers</source>
        <translation>play N gateways one after the other, as on a production
bench: a flashed gateway stays --stay-ms answering with the
version it was given, is then taken away (the line is silent
for --away-ms) and the next one, with the configured version,
is put in place; after the last one nothing answers</translation>
    </message>
    <message>
        <source>--devices needs a number of gateways from 1 to 100000</source>
        <translation>--devices needs a number of gateways from 1 to 100000</translation>
    </message>
    <message>
        <source>with --devices: how long a flashed gateway stays before it is
taken away (default 5000)</source>
        <translation>with --devices: how long a flashed gateway stays before it is
taken away (default 5000)</translation>
    </message>
    <message>
        <source>--stay-ms needs milliseconds from 0 to 3600000</source>
        <translation>--stay-ms needs milliseconds from 0 to 3600000</translation>
    </message>
    <message>
        <source>with --devices: how long the line is silent between two
gateways (default 3000)</source>
        <translation>with --devices: how long the line is silent between two
gateways (default 3000)</translation>
    </message>
    <message>
        <source>--away-ms needs milliseconds from 0 to 3600000</source>
        <translation>--away-ms needs milliseconds from 0 to 3600000</translation>
    </message>
    <message>
        <source>--stay-ms and --away-ms need --devices</source>
        <translation>--stay-ms and --away-ms need --devices</translation>
    </message>
    <message>
        <source>erase the flash on the flash-mode request: left without
writing, the gateway is blank and answers version 0.00</source>
        <translation>erase the flash on the flash-mode request: left without
writing, the gateway is blank and answers version 0.00</translation>
    </message>
    <message>
        <source>after a write the gateway restarts: silent for MS, then it
answers with its new version (default 0)</source>
        <translation>after a write the gateway restarts: silent for MS, then it
answers with its new version (default 0)</translation>
    </message>
    <message>
        <source>--restart-ms needs milliseconds from 0 to 3600000</source>
        <translation>--restart-ms needs milliseconds from 0 to 3600000</translation>
    </message>
    <message>
        <source>with --listen rfc2217: this modem line (dsr, cts, dcd or ri) is
on while a gateway is in place and off while none is (taken
away, or gone silent by the silent-after fault)</source>
        <translation>with --listen rfc2217: this modem line (dsr, cts, dcd or ri) is
on while a gateway is in place and off while none is (taken
away, or gone silent by the silent-after fault)</translation>
    </message>
    <message>
        <source>--presence-line needs dsr, cts, dcd or ri</source>
        <translation>--presence-line needs dsr, cts, dcd or ri</translation>
    </message>
</context>
<context>
    <name>Image</name>
    <message>
        <source>The image file %1 does not exist.</source>
        <translation>The image file %1 does not exist.</translation>
    </message>
    <message>
        <source>The image file %1 may not be read (permission denied).</source>
        <translation>The image file %1 may not be read (permission denied).</translation>
    </message>
    <message>
        <source>%1 is a folder, not an image file.</source>
        <translation>%1 is a folder, not an image file.</translation>
    </message>
    <message>
        <source>%1 is not a regular file (but a FIFO, a device or a socket), not an image file.</source>
        <translation>%1 is not a regular file (but a FIFO, a device or a socket), not an image file.</translation>
    </message>
    <message>
        <source>The image file %1 cannot be opened (system error %2).</source>
        <translation>The image file %1 cannot be opened (system error %2).</translation>
    </message>
    <message>
        <source>The image file %1 could not be read (read error).</source>
        <translation>The image file %1 could not be read (read error).</translation>
    </message>
    <message>
        <source>The image must be %1 bytes; the file %2 has only %3.</source>
        <translation>The image must be %1 bytes; the file %2 has only %3.</translation>
    </message>
    <message>
        <source>The image file %1 holds nothing to write: all %2 blocks are erased (0xFF).</source>
        <translation>The image file %1 holds nothing to write: all %2 blocks are erased (0xFF).</translation>
    </message>
    <message>
        <source>Line %2 of the image file %1 is not an Intel HEX record.</source>
        <translation>Line %2 of the image file %1 is not an Intel HEX record.</translation>
    </message>
    <message>
        <source>Line %2 of the image file %1 is not an S-record.</source>
        <translation>Line %2 of the image file %1 is not an S-record.</translation>
    </message>
    <message>
        <source>Line %2 of the image file %1 has a wrong checksum.</source>
        <translation>Line %2 of the image file %1 has a wrong checksum.</translation>
    </message>
    <message>
        <source>Line %2 of the image file %1 puts data at %3, outside the flash (0x0E0000 to 0x0FFFFF).</source>
        <translation>Line %2 of the image file %1 puts data at %3, outside the flash (0x0E0000 to 0x0FFFFF).</translation>
    </message>
    <message>
        <source>Line %2 of the image file %1 writes %3 again; line %4 wrote it already.</source>
        <translation>Line %2 of the image file %1 writes %3 again; line %4 wrote it already.</translation>
    </message>
    <message>
        <source>The image file %1 has no end record (type 01): it may be cut off.</source>
        <translation>The image file %1 has no end record (type 01): it may be cut off.</translation>
    </message>
    <message>
        <source>The image file %1 has no end record (S7, S8 or S9): it may be cut off.</source>
        <translation>The image file %1 has no end record (S7, S8 or S9): it may be cut off.</translation>
    </message>
    <message>
        <source>Line %2 of the image file %1 counts other than the data records before it: records are missing or extra.</source>
        <translation>Line %2 of the image file %1 counts other than the data records before it: records are missing or extra.</translation>
    </message>
    <message>
        <source>Line %2 of the image file %1 runs past a 64 KiB boundary, which readers take in two different ways.</source>
        <translation>Line %2 of the image file %1 runs past a 64 KiB boundary, which readers take in two different ways.</translation>
    </message>
    <message>
        <source>The image file %1 is no 32-bit ELF file, as the controller&apos;s toolchain writes.</source>
        <translation>The image file %1 is no 32-bit ELF file, as the controller&apos;s toolchain writes.</translation>
    </message>
    <message>
        <source>The image file %1 loads data at %2, outside the flash (0x0E0000 to 0x0FFFFF).</source>
        <translation>The image file %1 loads data at %2, outside the flash (0x0E0000 to 0x0FFFFF).</translation>
    </message>
    <message>
        <source>The image file %1 loads %2 twice, from two of its segments.</source>
        <translation>The image file %1 loads %2 twice, from two of its segments.</translation>
    </message>
    <message>
        <source>The image file %1 is a damaged or cut-off ELF file.</source>
        <translation>The image file %1 is a damaged or cut-off ELF file.</translation>
    </message>
</context>
<context>
    <name>Network</name>
    <message>
        <source>the network port is not written as tcp://HOST:PORT or rfc2217://HOST:PORT (HOST at most %1 characters, PORT 1 to 65535)</source>
        <translation>the network port is not written as tcp://HOST:PORT or rfc2217://HOST:PORT (HOST at most %1 characters, PORT 1 to 65535)</translation>
    </message>
    <message>
        <source>the host name does not resolve</source>
        <translation>the host name does not resolve</translation>
    </message>
    <message>
        <source>the look-up of the host name got no answer (the name server is not reachable or did not answer within 5 s)</source>
        <translation>the look-up of the host name got no answer (the name server is not reachable or did not answer within 5 s)</translation>
    </message>
    <message>
        <source>the server refused the connection (nothing listens on that port)</source>
        <translation>the server refused the connection (nothing listens on that port)</translation>
    </message>
    <message>
        <source>the server did not answer the connection request in time</source>
        <translation>the server did not answer the connection request in time</translation>
    </message>
    <message>
        <source>the host is unreachable</source>
        <translation>the host is unreachable</translation>
    </message>
    <message>
        <source>the network of that host is unreachable</source>
        <translation>the network of that host is unreachable</translation>
    </message>
    <message>
        <source>the server accepted the connection but did not take up serial port control (RFC 2217) in time</source>
        <translation>the server accepted the connection but did not take up serial port control (RFC 2217) in time</translation>
    </message>
    <message>
        <source>the server closed the connection</source>
        <translation>the server closed the connection</translation>
    </message>
    <message>
        <source>the server broke the telnet protocol (RFC 854); the connection was ended</source>
        <translation>the server broke the telnet protocol (RFC 854); the connection was ended</translation>
    </message>
    <message>
        <source>the server refuses serial port control (RFC 2217): set its port to RFC 2217 (telnet) mode, or use tcp:// for a raw port</source>
        <translation>the server refuses serial port control (RFC 2217): set its port to RFC 2217 (telnet) mode, or use tcp:// for a raw port</translation>
    </message>
    <message>
        <source>the server refuses binary transmission (RFC 856), without which telnet may alter the data: set its port to RFC 2217 (telnet) mode with binary transmission</source>
        <translation>the server refuses binary transmission (RFC 856), without which telnet may alter the data: set its port to RFC 2217 (telnet) mode with binary transmission</translation>
    </message>
    <message>
        <source>the server has told us to stop sending (flow control suspended) and did not resume: check the device server&apos;s flow-control setting</source>
        <translation>the server has told us to stop sending (flow control suspended) and did not resume: check the device server&apos;s flow-control setting</translation>
    </message>
    <message>
        <source>%1 of its %2 addresses tried</source>
        <translation>%1 of its %2 addresses tried</translation>
    </message>
    <message>
        <source>%1 %2 asked for, the server applied %3</source>
        <translation>%1 %2 asked for, the server applied %3</translation>
    </message>
    <message>
        <source>no answer to %1 within %2 s</source>
        <translation>no answer to %1 within %2 s</translation>
    </message>
    <message>
        <source>a subnegotiation that never ends</source>
        <translation>a subnegotiation that never ends</translation>
    </message>
    <message>
        <source>a network port takes no user name or password (USER:PASSWORD@): a serial device server asks for none; remove it from the name</source>
        <translation>a network port takes no user name or password (USER:PASSWORD@): a serial device server asks for none; remove it from the name</translation>
    </message>
    <message>
        <source>the server took up serial port control but never answered the request for binary transmission (RFC 856) in time: set its port to RFC 2217 (telnet) mode with binary transmission</source>
        <translation>the server took up serial port control but never answered the request for binary transmission (RFC 856) in time: set its port to RFC 2217 (telnet) mode with binary transmission</translation>
    </message>
    <message>
        <source>this server speaks RFC 2217 (telnet): use rfc2217:// for this port</source>
        <translation>this server speaks RFC 2217 (telnet): use rfc2217:// for this port</translation>
    </message>
    <message>
        <source>the server left binary transmission (RFC 856) during the run, after which telnet may alter the data: the run was ended at once; set its port to RFC 2217 (telnet) mode with binary transmission</source>
        <translation>the server left binary transmission (RFC 856) during the run, after which telnet may alter the data: the run was ended at once; set its port to RFC 2217 (telnet) mode with binary transmission</translation>
    </message>
    <message>
        <source>the server did not apply the line settings asked for (RFC 2217), so the line would not carry the data unchanged: the run was ended at once; check the device server&apos;s port settings</source>
        <translation>the server did not apply the line settings asked for (RFC 2217), so the line would not carry the data unchanged: the run was ended at once; check the device server&apos;s port settings</translation>
    </message>
    <message>
        <source>the server does not read our answers</source>
        <translation>the server does not read our answers</translation>
    </message>
    <message>
        <source>the server floods option negotiation</source>
        <translation>the server floods option negotiation</translation>
    </message>
</context>
<context>
    <name>PortAdvice</name>
    <message>
        <source>no such port, and this machine lists no serial ports</source>
        <translation>no such port, and this machine lists no serial ports</translation>
    </message>
    <message>
        <source>no such port; the ports here: %1</source>
        <translation>no such port; the ports here: %1</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>permission denied; its group %1 may not open it either: check its mode with `ls -l %2`</source>
        <translation>permission denied; its group %1 may not open it either: check its mode with `ls -l %2`</translation>
    </message>
    <message>
        <source>permission denied; you are in group %1 since this session began: log out and in again</source>
        <translation>permission denied; you are in group %1 since this session began: log out and in again</translation>
    </message>
    <message>
        <source>permission denied; the port belongs to group %1: join it with `sudo usermod -aG %1 $USER` and log in again</source>
        <translation>permission denied; the port belongs to group %1: join it with `sudo usermod -aG %1 $USER` and log in again</translation>
    </message>
    <message>
        <source>permission denied although you are in its group %1: check its mode with `ls -l %2`</source>
        <translation>permission denied although you are in its group %1: check its mode with `ls -l %2`</translation>
    </message>
    <message>
        <source>in use by another program (one this user cannot see; `sudo fuser -v %1` names it): wait for it to finish or close it</source>
        <translation>in use by another program (one this user cannot see; `sudo fuser -v %1` names it): wait for it to finish or close it</translation>
    </message>
    <message>
        <source>in use by %1; ModemManager probes serial ports: stop it with `sudo systemctl stop ModemManager`, or keep it off this port with a udev rule that sets ENV{ID_MM_DEVICE_IGNORE}=&quot;1&quot;</source>
        <translation>in use by %1; ModemManager probes serial ports: stop it with `sudo systemctl stop ModemManager`, or keep it off this port with a udev rule that sets ENV{ID_MM_DEVICE_IGNORE}=&quot;1&quot;</translation>
    </message>
    <message>
        <source>in use by %1: wait for it to finish or close it</source>
        <translation>in use by %1: wait for it to finish or close it</translation>
    </message>
    <message>
        <source>the name maps to no device (COMn is /dev/ttyS(n-1), n from 1)</source>
        <translation>the name maps to no device (COMn is /dev/ttyS(n-1), n from 1)</translation>
    </message>
    <message>
        <source>not a serial port</source>
        <translation>not a serial port</translation>
    </message>
    <message>
        <source>the path is longer than the system allows (%1 bytes, %2 for each name in it)</source>
        <translation>the path is longer than the system allows (%1 bytes, %2 for each name in it)</translation>
    </message>
    <message>
        <source>the system reports error %1</source>
        <translation>the system reports error %1</translation>
    </message>
    <message>
        <source>; the server said: &quot;%1&quot;</source>
        <translation>; the server said: &quot;%1&quot;</translation>
    </message>
    <message>
        <source>the gateway stopped answering after %1 of %2 blocks were acknowledged; it is still in flash mode with part of its flash written: switch it off and on, and flash it again</source>
        <translation>the gateway stopped answering after %1 of %2 blocks were acknowledged; it is still in flash mode with part of its flash written: switch it off and on, and flash it again</translation>
    </message>
    <message>
        <source>no answer from the gateway: check the cable, the gateway&apos;s power and the port</source>
        <translation>no answer from the gateway: check the cable, the gateway&apos;s power and the port</translation>
    </message>
</context>
<context>
    <name>Ports</name>
    <message>
        <source>on-board UART</source>
        <translation>on-board UART</translation>
    </message>
    <message>
        <source>USB adapter</source>
        <translation>USB adapter</translation>
    </message>
    <message>
        <source>USB modem (CDC-ACM)</source>
        <translation>USB modem (CDC-ACM)</translation>
    </message>
    <message>
        <source>other</source>
        <translation>other</translation>
    </message>
    <message>
        <source>, serial %1</source>
        <translation>, serial %1</translation>
    </message>
    <message>
        <source>, driver %1</source>
        <translation>, driver %1</translation>
    </message>
    <message>
        <source>, system console</source>
        <translation>, system console</translation>
    </message>
</context>
<context>
    <name>Progress</name>
    <message>
        <source>waiting for the gateway, request %1 of %2</source>
        <translation>waiting for the gateway, request %1 of %2</translation>
    </message>
    <message>
        <source>%1 % (%2 of %3 blocks)</source>
        <translation>%1 % (%2 of %3 blocks)</translation>
    </message>
    <message>
        <source> (not confirmed by the device)</source>
        <translation> (not confirmed by the device)</translation>
    </message>
    <message>
        <source>[y/N]</source>
        <translation>[y/N]</translation>
    </message>
    <message>
        <source>waiting for the gateway</source>
        <translation>waiting for the gateway</translation>
    </message>
    <message>
        <source>%1/%2 blocks</source>
        <translation>%1/%2 blocks</translation>
    </message>
    <message>
        <source>%1 blocks/s</source>
        <translation>%1 blocks/s</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>%1 left</translation>
    </message>
    <message>
        <source> (record pending)</source>
        <translation> (record pending)</translation>
    </message>
    <message>
        <source>%1 written, %2 already current, %3 failed, in %4 s</source>
        <translation>%1 written, %2 already current, %3 failed, in %4 s</translation>
    </message>
    <message>
        <source>%1 written, %2 already current, %3 possibly written (stopped after the write command), %4 failed, in %5 s</source>
        <translation>%1 written, %2 already current, %3 possibly written (stopped after the write command), %4 failed, in %5 s</translation>
    </message>
</context>
<context>
    <name>RecordOutcome</name>
    <message>
        <source>written</source>
        <translation>written</translation>
    </message>
    <message>
        <source>already-current</source>
        <translation>already-current</translation>
    </message>
    <message>
        <source>not-written</source>
        <translation>not-written</translation>
    </message>
    <message>
        <source>device-error</source>
        <translation>device-error</translation>
    </message>
    <message>
        <source>time-out</source>
        <translation>time-out</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unknown</translation>
    </message>
</context>
<context>
    <name>RecordReason</name>
    <message>
        <source>written</source>
        <translation>written</translation>
    </message>
    <message>
        <source>unconfirmed</source>
        <translation>unconfirmed</translation>
    </message>
    <message>
        <source>already-current</source>
        <translation>already-current</translation>
    </message>
    <message>
        <source>not-newer</source>
        <translation>not-newer</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>unknown-variant</source>
        <translation>unknown-variant</translation>
    </message>
    <message>
        <source>device-left</source>
        <translation>device-left</translation>
    </message>
    <message>
        <source>device-error</source>
        <translation>device-error</translation>
    </message>
    <message>
        <source>guard-time-out</source>
        <translation>guard-time-out</translation>
    </message>
    <message>
        <source>port-missing</source>
        <translation>port-missing</translation>
    </message>
    <message>
        <source>permission</source>
        <translation>permission</translation>
    </message>
    <message>
        <source>port-busy</source>
        <translation>port-busy</translation>
    </message>
    <message>
        <source>not-a-port</source>
        <translation>not-a-port</translation>
    </message>
    <message>
        <source>port-error</source>
        <translation>port-error</translation>
    </message>
    <message>
        <source>no-answer</source>
        <translation>no-answer</translation>
    </message>
    <message>
        <source>silent-during-blocks</source>
        <translation>silent-during-blocks</translation>
    </message>
    <message>
        <source>repeats-exhausted</source>
        <translation>repeats-exhausted</translation>
    </message>
    <message>
        <source>link-failed</source>
        <translation>link-failed</translation>
    </message>
    <message>
        <source>network</source>
        <translation>network</translation>
    </message>
    <message>
        <source>dial-failed</source>
        <translation>dial-failed</translation>
    </message>
    <message>
        <source>image-file</source>
        <translation>image-file</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>interrupted</translation>
    </message>
    <message>
        <source>window-closed</source>
        <translation>window-closed</translation>
    </message>
    <message>
        <source>not-started</source>
        <translation>not-started</translation>
    </message>
    <message>
        <source>interrupted-after-write</source>
        <translation>interrupted-after-write</translation>
    </message>
    <message>
        <source>ended-unexpectedly</source>
        <translation>ended-unexpectedly</translation>
    </message>
</context>
<context>
    <name>Records</name>
    <message>
        <source>port</source>
        <translation>port</translation>
    </message>
    <message>
        <source>outcome</source>
        <translation>outcome</translation>
    </message>
    <message>
        <source>exit</source>
        <translation>exit</translation>
    </message>
    <message>
        <source>before</source>
        <translation>before</translation>
    </message>
    <message>
        <source>image</source>
        <translation>image</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>seconds</translation>
    </message>
    <message>
        <source>blocks</source>
        <translation>blocks</translation>
    </message>
    <message>
        <source>host</source>
        <translation>host</translation>
    </message>
    <message>
        <source>records store %1: no answer within %2 s</source>
        <translation>records store %1: no answer within %2 s</translation>
    </message>
    <message>
        <source>cannot keep the record in %1: %2</source>
        <translation>cannot keep the record in %1: %2</translation>
    </message>
    <message>
        <source>%1 and %2 exclude each other</source>
        <translation>%1 and %2 exclude each other</translation>
    </message>
    <message>
        <source>records store %1: %2</source>
        <translation>records store %1: %2</translation>
    </message>
    <message>
        <source>is a directory</source>
        <translation>is a directory</translation>
    </message>
    <message>
        <source>cannot make its folder</source>
        <translation>cannot make its folder</translation>
    </message>
    <message>
        <source>Qt&apos;s SQLite driver is not installed</source>
        <translation>Qt&apos;s SQLite driver is not installed</translation>
    </message>
    <message>
        <source>Qt&apos;s PostgreSQL driver is not installed</source>
        <translation>Qt&apos;s PostgreSQL driver is not installed</translation>
    </message>
    <message>
        <source>cannot be opened</source>
        <translation>cannot be opened</translation>
    </message>
    <message>
        <source>written by a newer program (schema version %1; this one knows %2)</source>
        <translation>written by a newer program (schema version %1; this one knows %2)</translation>
    </message>
    <message>
        <source>cannot be read</source>
        <translation>cannot be read</translation>
    </message>
    <message>
        <source>has a meta table without a schema version</source>
        <translation>has a meta table without a schema version</translation>
    </message>
    <message>
        <source>written by a newer program (schema version %1; this one knows %2), left unchanged</source>
        <translation>written by a newer program (schema version %1; this one knows %2), left unchanged</translation>
    </message>
    <message>
        <source>cannot be written</source>
        <translation>cannot be written</translation>
    </message>
    <message>
        <source>is not open for writing</source>
        <translation>is not open for writing</translation>
    </message>
    <message>
        <source>is not open</source>
        <translation>is not open</translation>
    </message>
    <message>
        <source>reason</source>
        <translation>reason</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>cannot write %1: %2</translation>
    </message>
    <message>
        <source>more than %1 records do not fit one sheet; narrow the list with --since or --until</source>
        <translation>more than %1 records do not fit one sheet; narrow the list with --since or --until</translation>
    </message>
    <message>
        <source>started</source>
        <translation>started</translation>
    </message>
    <message>
        <source>SHA-256</source>
        <translation>SHA-256</translation>
    </message>
    <message>
        <source>file</source>
        <translation>file</translation>
    </message>
    <message>
        <source>--records: a PostgreSQL store is named postgresql://USER@HOST:PORT/DATABASE or postgresql:///?service=NAME</source>
        <translation>--records: a PostgreSQL store is named postgresql://USER@HOST:PORT/DATABASE or postgresql:///?service=NAME</translation>
    </message>
    <message>
        <source>was moved or removed while open; a new store was made at its path</source>
        <translation>was moved or removed while open; a new store was made at its path</translation>
    </message>
    <message>
        <source>was replaced while open; records now go to the file at its path</source>
        <translation>was replaced while open; records now go to the file at its path</translation>
    </message>
    <message>
        <source>the server did not answer in time</source>
        <translation>the server did not answer in time</translation>
    </message>
    <message>
        <source>the store is locked by another program</source>
        <translation>the store is locked by another program</translation>
    </message>
    <message>
        <source>the store is locked by another session of the server</source>
        <translation>the store is locked by another session of the server</translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation>the disk is full</translation>
    </message>
    <message>
        <source>too many open files (this process has reached its limit of file descriptors)</source>
        <translation>too many open files (this process has reached its limit of file descriptors)</translation>
    </message>
    <message>
        <source>the server cannot be reached</source>
        <translation>the server cannot be reached</translation>
    </message>
    <message>
        <source>the server refused the login</source>
        <translation>the server refused the login</translation>
    </message>
    <message>
        <source>the password in the --records URL can be read by every user of this computer (ps); keep it in ~/.pgpass or PGPASSWORD instead</source>
        <translation>the password in the --records URL can be read by every user of this computer (ps); keep it in ~/.pgpass or PGPASSWORD instead</translation>
    </message>
    <message>
        <source>is not an SQLite database, left as it is</source>
        <translation>is not an SQLite database, left as it is</translation>
    </message>
    <message>
        <source>holds tables of another program (%1), left as it is</source>
        <translation>holds tables of another program (%1), left as it is</translation>
    </message>
    <message>
        <source>is a PostgreSQL store, which the server&apos;s own tools (pg_dump) back up</source>
        <translation>is a PostgreSQL store, which the server&apos;s own tools (pg_dump) back up</translation>
    </message>
    <message>
        <source>holds no records yet: nothing to back up</source>
        <translation>holds no records yet: nothing to back up</translation>
    </message>
    <message>
        <source>is not backed up: %1 exists already and is left as it is</source>
        <translation>is not backed up: %1 exists already and is left as it is</translation>
    </message>
    <message>
        <source>cannot be backed up to %1</source>
        <translation>cannot be backed up to %1</translation>
    </message>
    <message>
        <source>cannot keep the run&apos;s journal %1: %2</source>
        <translation>cannot keep the run&apos;s journal %1: %2</translation>
    </message>
    <message>
        <source>The program ended during this run: the gateway may hold a part or all of the new image. Check its version or flash it again.</source>
        <translation>The program ended during this run: the gateway may hold a part or all of the new image. Check its version or flash it again.</translation>
    </message>
    <message>
        <source>%1 line(s) of %2 are no record and were moved to %3</source>
        <translation>%1 line(s) of %2 are no record and were moved to %3</translation>
    </message>
</context>
<context>
    <name>RunAdvice</name>
    <message>
        <source>stopped while connecting: nothing reached the gateway</source>
        <translation>stopped while connecting: nothing reached the gateway</translation>
    </message>
    <message>
        <source>stopped before the gateway took the request: nothing was written; should it have entered flash mode, switch it off and on</source>
        <translation>stopped before the gateway took the request: nothing was written; should it have entered flash mode, switch it off and on</translation>
    </message>
    <message>
        <source>stopped after %1 of %2 blocks: the gateway is in flash mode with part of its flash written: switch it off and on, and flash it again</source>
        <translation>stopped after %1 of %2 blocks: the gateway is in flash mode with part of its flash written: switch it off and on, and flash it again</translation>
    </message>
    <message>
        <source>stopped after the write command: the gateway may have written the image; switch it off and on and check its version before it is used</source>
        <translation>stopped after the write command: the gateway may have written the image; switch it off and on and check its version before it is used</translation>
    </message>
    <message>
        <source>stopped while leaving flash mode: nothing was written; switch the gateway off and on</source>
        <translation>stopped while leaving flash mode: nothing was written; switch the gateway off and on</translation>
    </message>
    <message>
        <source>the gateway acknowledged the write command but sent no end answer: check its version before it is used</source>
        <translation>the gateway acknowledged the write command but sent no end answer: check its version before it is used</translation>
    </message>
    <message>
        <source>the gateway has version %1 and the image %2: it was left as it is</source>
        <translation>the gateway has version %1 and the image %2: it was left as it is</translation>
    </message>
    <message>
        <source>the version question was answered Cancel: nothing was written; restart the gateway</source>
        <translation>the version question was answered Cancel: nothing was written; restart the gateway</translation>
    </message>
    <message>
        <source>this program has no image for the gateway&apos;s variant: nothing was written</source>
        <translation>this program has no image for the gateway&apos;s variant: nothing was written</translation>
    </message>
    <message>
        <source>the gateway left flash mode without writing: switch it off and on, and flash it again</source>
        <translation>the gateway left flash mode without writing: switch it off and on, and flash it again</translation>
    </message>
    <message>
        <source>the gateway reported result %1 for the write: switch it off and on, and flash it again</source>
        <translation>the gateway reported result %1 for the write: switch it off and on, and flash it again</translation>
    </message>
    <message>
        <source>the run did not end in time: switch the gateway off and on, and flash it again</source>
        <translation>the run did not end in time: switch the gateway off and on, and flash it again</translation>
    </message>
    <message>
        <source>the gateway refused the flash-mode request six times: check the cable, the line and the baud rate</source>
        <translation>the gateway refused the flash-mode request six times: check the cable, the line and the baud rate</translation>
    </message>
    <message>
        <source>the gateway refused a telegram six times after %1 of %2 blocks were acknowledged: check the cable and the line; switch the gateway off and on, and flash it again</source>
        <translation>the gateway refused a telegram six times after %1 of %2 blocks were acknowledged: check the cable and the line; switch the gateway off and on, and flash it again</translation>
    </message>
    <message>
        <source>the line procedure gave up: check the cable and the port; switch the gateway off and on, and flash it again</source>
        <translation>the line procedure gave up: check the cable and the port; switch the gateway off and on, and flash it again</translation>
    </message>
    <message>
        <source>check the number, the modem and its line, and flash again</source>
        <translation>check the number, the modem and its line, and flash again</translation>
    </message>
    <message>
        <source>the window was closed during the run</source>
        <translation>the window was closed during the run</translation>
    </message>
    <message>
        <source>another port named cannot be used: nothing was tried on this one</source>
        <translation>another port named cannot be used: nothing was tried on this one</translation>
    </message>
    <message>
        <source>choose a 131072-byte binary image, S-records, Intel HEX or an ELF file</source>
        <translation>choose a 131072-byte binary image, S-records, Intel HEX or an ELF file</translation>
    </message>
    <message>
        <source>the port cannot be used</source>
        <translation>the port cannot be used</translation>
    </message>
    <message>
        <source>; %1 of %2 blocks were acknowledged: switch the gateway off and on, and flash it again</source>
        <translation>; %1 of %2 blocks were acknowledged: switch the gateway off and on, and flash it again</translation>
    </message>
    <message>
        <source>the line dropped: the modem lost the call (NO CARRIER), so nothing more was sent; check the telephone line</source>
        <translation>the line dropped: the modem lost the call (NO CARRIER), so nothing more was sent; check the telephone line</translation>
    </message>
    <message>
        <source>the gateway was taken away during the run: put it back, switch it off and on, and flash it again</source>
        <translation>the gateway was taken away during the run: put it back, switch it off and on, and flash it again</translation>
    </message>
</context>
<context>
    <name>Station</name>
    <message>
        <source>gateway taken away</source>
        <translation>gateway taken away</translation>
    </message>
    <message>
        <source>gateway with version %1 answered</source>
        <translation>gateway with version %1 answered</translation>
    </message>
    <message>
        <source>gateway answered</source>
        <translation>gateway answered</translation>
    </message>
    <message>
        <source>this session: %1 written, %2 already current, %3 failed</source>
        <translation>this session: %1 written, %2 already current, %3 failed</translation>
    </message>
    <message>
        <source>serial port or network port to serve, as for flash; repeatable</source>
        <translation>serial port or network port to serve, as for flash; repeatable</translation>
    </message>
    <message>
        <source>write every gateway met, not only one older than the image</source>
        <translation>write every gateway met, not only one older than the image</translation>
    </message>
    <message>
        <source>one JSON object per line for every event, as flash --json, plus
&quot;waiting&quot; and &quot;removed&quot;</source>
        <translation>one JSON object per line for every event, as flash --json, plus
&quot;waiting&quot; and &quot;removed&quot;</translation>
    </message>
    <message>
        <source>keep the records in this SQLite FILE or PostgreSQL URL (as for flash)</source>
        <translation>keep the records in this SQLite FILE or PostgreSQL URL (as for flash)</translation>
    </message>
    <message>
        <source>keep no records</source>
        <translation>keep no records</translation>
    </message>
    <message>
        <source>this text</source>
        <translation>this text</translation>
    </message>
    <message>
        <source>flash this image (binary, S-records, Intel HEX or ELF) instead of
the built-in ones</source>
        <translation>flash this image (binary, S-records, Intel HEX or ELF) instead of
the built-in ones</translation>
    </message>
    <message>
        <source>record pending: %1</source>
        <translation>record pending: %1</translation>
    </message>
    <message>
        <source>written — restarting</source>
        <translation>written — restarting</translation>
    </message>
    <message>
        <source>port unusable: %1</source>
        <translation>port unusable: %1</translation>
    </message>
    <message>
        <source>current — take it out</source>
        <translation>current — take it out</translation>
    </message>
    <message>
        <source>FAILED: %1 — take it out</source>
        <translation>FAILED: %1 — take it out</translation>
    </message>
    <message>
        <source>written — take it out</source>
        <translation>written — take it out</translation>
    </message>
    <message>
        <source>how a gateway on the socket is seen between runs: ping (default; a bare
STX that it acknowledges, never the flash-mode request), dsr, cts, dcd, ri
(a modem-status line wired to the gateway) or enter (the operator presses
Enter for the next gateway)</source>
        <translation>how a gateway on the socket is seen between runs: ping (default; a bare
STX that it acknowledges, never the flash-mode request), dsr, cts, dcd, ri
(a modem-status line wired to the gateway) or enter (the operator presses
Enter for the next gateway)</translation>
    </message>
    <message>
        <source>after a write, silence of up to MS is the gateway restarting, not its
removal (default 5000)</source>
        <translation>after a write, silence of up to MS is the gateway restarting, not its
removal (default 5000)</translation>
    </message>
    <message>
        <source>silence of MS is the gateway&apos;s removal (default 1000)</source>
        <translation>silence of MS is the gateway&apos;s removal (default 1000)</translation>
    </message>
    <message>
        <source>ring the terminal&apos;s bell on a failure</source>
        <translation>ring the terminal&apos;s bell on a failure</translation>
    </message>
    <message>
        <source>--presence needs ping, dsr, cts, dcd, ri or enter</source>
        <translation>--presence needs ping, dsr, cts, dcd, ri or enter</translation>
    </message>
    <message>
        <source>%1 needs milliseconds from 0 to 600000</source>
        <translation>%1 needs milliseconds from 0 to 600000</translation>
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
        <translation>usage: quorlix station --port DEV [--port DEV2 ...] [--image FILE] [--always]
                       [--presence ping|dsr|cts|dcd|ri|enter] [--restart-ms MS]
                       [--away-ms MS] [--json] [--records FILE|URL | --no-records]

Flashes gateway after gateway, unattended, on every named port on its own: watches
the socket (a bare STX a few times a second, which a gateway acknowledges and
which changes nothing on it), flashes a gateway once it answers, records the run,
shows the result, and leaves the gateway alone until it has been taken away.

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
</translation>
    </message>
    <message>
        <source>the port cannot be opened</source>
        <translation>the port cannot be opened</translation>
    </message>
    <message>
        <source>%1 written, %2 current, %3 failed%4; median %5 s per gateway</source>
        <translation>%1 written, %2 current, %3 failed%4; median %5 s per gateway</translation>
    </message>
    <message>
        <source>shift total</source>
        <translation>shift total</translation>
    </message>
    <message>
        <source>all ports</source>
        <translation>all ports</translation>
    </message>
    <message>
        <source>%1 written, %2 current, %3 failed%4</source>
        <translation>%1 written, %2 current, %3 failed%4</translation>
    </message>
</context>
<context>
    <name>Summary</name>
    <message>
        <source>day</source>
        <translation>day</translation>
    </message>
    <message>
        <source>port</source>
        <translation>port</translation>
    </message>
    <message>
        <source>host</source>
        <translation>host</translation>
    </message>
    <message>
        <source>image</source>
        <translation>image</translation>
    </message>
    <message>
        <source>reason</source>
        <translation>reason</translation>
    </message>
    <message>
        <source>all</source>
        <translation>all</translation>
    </message>
    <message>
        <source>runs</source>
        <translation>runs</translation>
    </message>
    <message>
        <source>yield %</source>
        <translation>yield %</translation>
    </message>
    <message>
        <source>most frequent reasons</source>
        <translation>most frequent reasons</translation>
    </message>
</context>
<context>
    <name>Window</name>
    <message>
        <source>Confirmation</source>
        <translation>Confirmation</translation>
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
        <translation>Binary file</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>&amp;Abort</source>
        <translation>&amp;Abort</translation>
    </message>
    <message>
        <source>Flashing is still going on.<byte value="xd"/>If it is aborted, the gateway stays in flash mode and must be flashed again.<byte value="xd"/>Abort flashing ?</source>
        <translation>Flashing is still going on.<byte value="xd"/>If it is aborted, the gateway stays in flash mode and must be flashed again.<byte value="xd"/>Abort flashing ?</translation>
    </message>
    <message>
        <source>connecting to the device server</source>
        <translation>connecting to the device server</translation>
    </message>
    <message>
        <source>Motorola S-record</source>
        <translation>Motorola S-record</translation>
    </message>
    <message>
        <source>Intel HEX</source>
        <translation>Intel HEX</translation>
    </message>
    <message>
        <source>All images</source>
        <translation>All images</translation>
    </message>
    <message>
        <source>ELF</source>
        <translation>ELF</translation>
    </message>
    <message>
        <source>All files</source>
        <translation>All files</translation>
    </message>
</context>
</TS>
