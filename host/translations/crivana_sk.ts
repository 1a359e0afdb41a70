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
        <location filename="../ui/screens.cpp" line="162"/>
        <location filename="../ui/settings_and_diary.cpp" line="67"/>
        <source>Back</source>
        <translation>Späť</translation>
    </message>
</context>
<context>
    <name>crivana::ui::PairingScreen</name>
    <message>
        <location filename="../ui/screens.cpp" line="166"/>
        <source>Add another camera</source>
        <translation>Pridať ďalšiu kameru</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="166"/>
        <source>Connect with PIN</source>
        <translation>Pripojenie PIN-om</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="170"/>
        <source>Type the 6-digit PIN shown on the baby station. Extra cameras can be added later.</source>
        <translation>Zadaj 6-miestny PIN z detskej stanice. Ďalšie kamery pridáš neskôr.</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="183"/>
        <source>PIN</source>
        <translation>PIN</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="186"/>
        <location filename="../ui/screens.cpp" line="191"/>
        <source>Camera name (optional)</source>
        <translation>Názov kamery (voliteľné)</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="190"/>
        <source>Nursery / crib</source>
        <translation>Izba / postieľka</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="200"/>
        <location filename="../ui/screens.cpp" line="218"/>
        <source>Add camera</source>
        <translation>Pridať kameru</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="200"/>
        <location filename="../ui/screens.cpp" line="218"/>
        <source>Connect</source>
        <translation>Pripojiť sa</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="233"/>
        <source>PIN must be 6 digits.</source>
        <translation>PIN musí mať 6 číslic.</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="238"/>
        <source>This camera is already connected. Enter a different PIN for another baby station.</source>
        <translation>Táto kamera je už pripojená. Pre ďalšiu detskú stanicu zadaj iný PIN.</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="245"/>
        <source>Couldn’t start the connection. Check the internet and try again.</source>
        <translation>Nepodarilo sa spustiť spojenie. Skontroluj internet a skús znova.</translation>
    </message>
</context>
<context>
    <name>crivana::ui::ParentMonitorScreen</name>
    <message>
        <location filename="../ui/screens.cpp" line="283"/>
        <location filename="../ui/screens.cpp" line="445"/>
        <source>Parent station</source>
        <translation>Rodičovská stanica</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="288"/>
        <source>Night diary</source>
        <translation>Denník noci</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="293"/>
        <source>Add camera</source>
        <translation>Pridať kameru</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="299"/>
        <source>Hang up</source>
        <translation>Zavesiť</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="323"/>
        <source>No camera</source>
        <translation>Žiadna kamera</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="356"/>
        <location filename="../ui/screens.cpp" line="458"/>
        <source>Switch baby camera</source>
        <translation>Prepnúť kameru na detskej stanici</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="361"/>
        <location filename="../ui/screens.cpp" line="460"/>
        <source>Flashlight</source>
        <translation>Baterka</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="366"/>
        <location filename="../ui/screens.cpp" line="462"/>
        <source>Baby phone screen</source>
        <translation>Obrazovka detského telefónu</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="368"/>
        <source>Show camera</source>
        <translation>Zobraziť kameru</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="369"/>
        <source>Dark screen</source>
        <translation>Tmavá obrazovka</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="370"/>
        <source>Night light</source>
        <translation>Nočné svetlo</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="380"/>
        <source>Tap to talk</source>
        <translation>Klikni a hovor</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="440"/>
        <source>Exit fullscreen</source>
        <translation>Ukončiť celú obrazovku</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="550"/>
        <source>Connection lost</source>
        <translation>Spojenie stratené</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="555"/>
        <source>Silence alarm</source>
        <translation>Stlmiť alarm</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="428"/>
        <location filename="../ui/screens.cpp" line="662"/>
        <source>PIN %1 - waiting for parent…</source>
        <translation>PIN %1 - čakám na rodiča…</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="525"/>
        <source>Fullscreen</source>
        <translation>Celá obrazovka</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="537"/>
        <source>Remove camera</source>
        <translation>Odobrať kameru</translation>
    </message>
</context>
<context>
    <name>crivana::ui::RoleSelectionScreen</name>
    <message>
        <location filename="../ui/screens.cpp" line="82"/>
        <source>Settings</source>
        <translation>Nastavenia</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="95"/>
        <source>Free parent viewer - connect with the PIN from the baby station</source>
        <translation>Bezplatný parent viewer - pripojte sa PIN-om z detskej stanice</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="104"/>
        <location filename="../ui/screens.cpp" line="118"/>
        <source>Connect to baby station</source>
        <translation>Pripojiť k detskej stanici</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="119"/>
        <source>Enter the PIN and watch live video on this computer</source>
        <translation>Zadajte PIN a sledujte živé video na tomto počítači</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="131"/>
        <source>Free desktop viewer - </source>
        <translation>Bezplatný desktop viewer - </translation>
    </message>
</context>
<context>
    <name>crivana::ui::SettingsScreen</name>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="72"/>
        <source>Settings</source>
        <translation>Nastavenia</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="91"/>
        <source>Monitoring</source>
        <translation>Monitorovanie</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="92"/>
        <source>Keep screen on while monitoring</source>
        <translation>Nechať obrazovku zapnutú pri monitorovaní</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="92"/>
        <source>Prevents the display from sleeping during a session</source>
        <translation>Zabraňuje spánku displeja počas relácie</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="98"/>
        <source>Cry alerts</source>
        <translation>Upozornenia na plač</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="98"/>
        <source>Show an alert banner when loud sound is detected</source>
        <translation>Zobraziť banner pri detekcii hlasného zvuku</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="105"/>
        <source>Video quality</source>
        <translation>Kvalita videa</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="107"/>
        <source>Baby station: camera quality. Parent: how much data to use (Low saves mobile data).</source>
        <translation>Detská stanica: kvalita kamery. Rodič: spotreba dát (Nízka šetrí mobilné dáta).</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="113"/>
        <source>Low</source>
        <translation>Nízka</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="113"/>
        <source>Medium</source>
        <translation>Stredná</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="113"/>
        <source>High</source>
        <translation>Vysoká</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="135"/>
        <source>About</source>
        <translation>O aplikácii</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="136"/>
        <source>Privacy Policy</source>
        <translation>Zásady ochrany súkromia</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="137"/>
        <source>Terms of Use</source>
        <translation>Podmienky používania</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="138"/>
        <source>Support</source>
        <translation>Podpora</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="151"/>
        <source>Version </source>
        <translation>Verzia </translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="166"/>
        <source>Could not open link</source>
        <translation>Odkaz sa nepodarilo otvoriť</translation>
    </message>
</context>
<context>
    <name>crivana::ui::SleepTimelineSheet</name>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="174"/>
        <source>Connected</source>
        <translation>Pripojené</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="176"/>
        <source>Disconnected</source>
        <translation>Odpojené</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="178"/>
        <source>Cry / loud sound</source>
        <translation>Plač / hlasitý zvuk</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="180"/>
        <source>Quiet after cry</source>
        <translation>Ticho po plači</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="182"/>
        <source>Quiet (sleeping?)</source>
        <translation>Ticho (spánok?)</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="184"/>
        <source>Activity</source>
        <translation>Aktivita</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="186"/>
        <source>Connection lost</source>
        <translation>Spojenie stratené</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="188"/>
        <source>Connection restored</source>
        <translation>Spojenie obnovené</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="211"/>
        <source>Night diary</source>
        <translation>Denník noci</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="212"/>
        <source>Clear</source>
        <translation>Vymazať</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="250"/>
        <source>No events yet</source>
        <translation>Zatiaľ žiadne udalosti</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="267"/>
        <source>PIN </source>
        <translation>PIN </translation>
    </message>
</context>
</TS>
