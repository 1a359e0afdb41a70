<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="sk_SK">
<context>
    <name>ConnectionStatusChip</name>
    <message>
        <location filename="../ui/monitor_views.cpp" line="95"/>
        <source>Ready</source>
        <translation>Pripravené</translation>
    </message>
    <message>
        <location filename="../ui/monitor_views.cpp" line="97"/>
        <source>Waiting for parent</source>
        <translation>Čaká na rodiča</translation>
    </message>
    <message>
        <location filename="../ui/monitor_views.cpp" line="99"/>
        <source>Connecting…</source>
        <translation>Pripájam…</translation>
    </message>
    <message>
        <location filename="../ui/monitor_views.cpp" line="102"/>
        <source>Connected</source>
        <translation>Pripojené</translation>
    </message>
    <message>
        <location filename="../ui/monitor_views.cpp" line="103"/>
        <source>Connected - %1</source>
        <translation>Pripojené - %1</translation>
    </message>
    <message>
        <location filename="../ui/monitor_views.cpp" line="106"/>
        <source>Reconnecting…</source>
        <translation>Obnovujem…</translation>
    </message>
    <message>
        <location filename="../ui/monitor_views.cpp" line="108"/>
        <source>Error</source>
        <translation>Chyba</translation>
    </message>
</context>
<context>
    <name>Crivana</name>
    <message>
        <location filename="../ui/localization.cpp" line="34"/>
        <source>Camera %1</source>
        <translation>Kamera %1</translation>
    </message>
</context>
<context>
    <name>CryAlertBanner</name>
    <message>
        <location filename="../ui/monitor_views.cpp" line="194"/>
        <source>Possible cry - check on your baby</source>
        <translation>Možný plač - skontroluj dieťa</translation>
    </message>
</context>
<context>
    <name>PttButton</name>
    <message>
        <location filename="../ui/monitor_views.cpp" line="247"/>
        <source>Talk to the baby</source>
        <translation>Hovoriť k dieťaťu</translation>
    </message>
    <message>
        <location filename="../ui/monitor_views.cpp" line="269"/>
        <source>Talking</source>
        <translation>Hovoríte</translation>
    </message>
    <message>
        <location filename="../ui/monitor_views.cpp" line="270"/>
        <source>Not talking</source>
        <translation>Nehovoríte</translation>
    </message>
</context>
<context>
    <name>QDialogButtonBox</name>
    <message>
        <location filename="../ui/monitor_views.cpp" line="173"/>
        <source>Close</source>
        <translation>Zavrieť</translation>
    </message>
</context>
<context>
    <name>QShortcut</name>
    <message>
        <location filename="../ui/screens.cpp" line="153"/>
        <source>Back</source>
        <translation>Späť</translation>
    </message>
</context>
<context>
    <name>crivana::ui::PairingScreen</name>
    <message>
        <location filename="../ui/screens.cpp" line="157"/>
        <source>Add another camera</source>
        <translation>Pridať ďalšiu kameru</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="157"/>
        <source>Connect with PIN</source>
        <translation>Pripojenie PIN-om</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="161"/>
        <source>Type the 6-digit PIN shown on the baby station. Extra cameras can be added later.</source>
        <translation>Zadaj 6-miestny PIN z detskej stanice. Ďalšie kamery pridáš neskôr.</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="174"/>
        <source>PIN</source>
        <translation>PIN</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="177"/>
        <location filename="../ui/screens.cpp" line="182"/>
        <source>Camera name (optional)</source>
        <translation>Názov kamery (voliteľné)</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="181"/>
        <source>Nursery / crib</source>
        <translation>Izba / postieľka</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="191"/>
        <location filename="../ui/screens.cpp" line="209"/>
        <source>Add camera</source>
        <translation>Pridať kameru</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="191"/>
        <location filename="../ui/screens.cpp" line="209"/>
        <source>Connect</source>
        <translation>Pripojiť sa</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="224"/>
        <source>PIN must be 6 digits.</source>
        <translation>PIN musí mať 6 číslic.</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="229"/>
        <source>This camera is already connected. Enter a different PIN for another baby station.</source>
        <translation>Táto kamera je už pripojená. Pre ďalšiu detskú stanicu zadaj iný PIN.</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="236"/>
        <source>Couldn’t start the connection. Check the internet and try again.</source>
        <translation>Nepodarilo sa spustiť spojenie. Skontroluj internet a skús znova.</translation>
    </message>
</context>
<context>
    <name>crivana::ui::ParentMonitorScreen</name>
    <message>
        <location filename="../ui/screens.cpp" line="271"/>
        <source>Parent station</source>
        <translation>Rodičovská stanica</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="276"/>
        <source>Add camera</source>
        <translation>Pridať kameru</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="282"/>
        <source>Hang up</source>
        <translation>Zavesiť</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="306"/>
        <source>No camera</source>
        <translation>Žiadna kamera</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="339"/>
        <source>Switch baby camera</source>
        <translation>Prepnúť kameru na detskej stanici</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="344"/>
        <source>Flashlight</source>
        <translation>Baterka</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="349"/>
        <source>Baby phone screen</source>
        <translation>Obrazovka detského telefónu</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="351"/>
        <source>Show camera</source>
        <translation>Zobraziť kameru</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="352"/>
        <source>Dark screen</source>
        <translation>Tmavá obrazovka</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="353"/>
        <source>Night light</source>
        <translation>Nočné svetlo</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="363"/>
        <source>Tap to talk</source>
        <translation>Klikni a hovor</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="433"/>
        <source>Connection lost</source>
        <translation>Spojenie stratené</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="438"/>
        <source>Silence alarm</source>
        <translation>Stlmiť alarm</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="544"/>
        <source>PIN %1 - waiting for parent…</source>
        <translation>PIN %1 - čakám na rodiča…</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="405"/>
        <source>Fullscreen</source>
        <translation>Celá obrazovka</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="420"/>
        <source>Remove camera</source>
        <translation>Odobrať kameru</translation>
    </message>
</context>
<context>
    <name>crivana::ui::RoleSelectionScreen</name>
    <message>
        <location filename="../ui/screens.cpp" line="86"/>
        <source>Free parent viewer - connect with the PIN from the baby station</source>
        <translation>Bezplatný parent viewer - pripojte sa PIN-om z detskej stanice</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="95"/>
        <location filename="../ui/screens.cpp" line="109"/>
        <source>Connect to baby station</source>
        <translation>Pripojiť k detskej stanici</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="110"/>
        <source>Enter the PIN and watch live video on this computer</source>
        <translation>Zadajte PIN a sledujte živé video na tomto počítači</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="122"/>
        <source>Free desktop viewer - </source>
        <translation>Bezplatný desktop viewer - </translation>
    </message>
</context>
</TS>
