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
        <location filename="../ui/screens.cpp" line="168"/>
        <location filename="../ui/settings_and_diary.cpp" line="67"/>
        <source>Back</source>
        <translation>Späť</translation>
    </message>
</context>
<context>
    <name>crivana::ui::BabyStationScreen</name>
    <message>
        <location filename="../ui/baby_screen.cpp" line="78"/>
        <source>Baby station</source>
        <translation>Detská stanica</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="83"/>
        <location filename="../ui/baby_screen.cpp" line="172"/>
        <source>Baby phone screen</source>
        <translation>Obrazovka detského telefónu</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="88"/>
        <source>Switch camera</source>
        <translation>Prepnúť kameru</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="96"/>
        <location filename="../ui/baby_screen.cpp" line="183"/>
        <source>Hang up</source>
        <translation>Zavesiť</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="112"/>
        <location filename="../ui/baby_screen.cpp" line="158"/>
        <source>Starting camera…</source>
        <translation>Spúšťam kameru…</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="114"/>
        <source>Fullscreen</source>
        <translation>Celá obrazovka</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="128"/>
        <location filename="../ui/baby_screen.cpp" line="192"/>
        <location filename="../ui/baby_screen.cpp" line="305"/>
        <source>PIN for parents</source>
        <translation>PIN pre rodičov</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="139"/>
        <source>Copy the PIN</source>
        <translation>Skopírovať PIN</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="178"/>
        <source>Exit fullscreen</source>
        <translation>Ukončiť celú obrazovku</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="215"/>
        <source>Show camera</source>
        <translation>Zobraziť kameru</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="222"/>
        <source>Night light</source>
        <translation>Nočné svetlo</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="270"/>
        <source>PIN copied</source>
        <translation>PIN skopírovaný</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="299"/>
        <source>Parents: </source>
        <translation>Rodičia: </translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="307"/>
        <source>Loud sound / cry detected</source>
        <translation>Hlasný zvuk / plač</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="307"/>
        <source>Listening for sounds…</source>
        <translation>Počúvam zvuky…</translation>
    </message>
</context>
<context>
    <name>crivana::ui::PairingScreen</name>
    <message>
        <location filename="../ui/screens.cpp" line="172"/>
        <location filename="../ui/screens.cpp" line="242"/>
        <source>Start baby station</source>
        <translation>Spustiť detskú stanicu</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="173"/>
        <source>Add another camera</source>
        <translation>Pridať ďalšiu kameru</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="174"/>
        <source>Connect with PIN</source>
        <translation>Pripojenie PIN-om</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="179"/>
        <source>This phone stays near the baby. After you start, you’ll get a 6-digit PIN. Parents enter that PIN on their phones to watch.</source>
        <translation>Tento telefón ostane pri dieťati. Po spustení dostaneš 6-miestny PIN. Rodičia ho zadajú na svojich telefónoch a uvidia kameru.</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="181"/>
        <source>Type the 6-digit PIN shown on the baby station. Extra cameras can be added later.</source>
        <translation>Zadaj 6-miestny PIN z detskej stanice. Ďalšie kamery pridáš neskôr.</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="186"/>
        <source>The PIN will appear on the next screen. Share it with whoever should watch.</source>
        <translation>PIN sa zobrazí na ďalšej obrazovke. Zdieľaj ho s tými, kto má sledovať.</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="200"/>
        <source>PIN</source>
        <translation>PIN</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="203"/>
        <location filename="../ui/screens.cpp" line="210"/>
        <source>Camera name (optional)</source>
        <translation>Názov kamery (voliteľné)</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="209"/>
        <source>Nursery / crib</source>
        <translation>Izba / postieľka</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="242"/>
        <source>Add camera</source>
        <translation>Pridať kameru</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="242"/>
        <source>Connect</source>
        <translation>Pripojiť sa</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="273"/>
        <source>PIN must be 6 digits.</source>
        <translation>PIN musí mať 6 číslic.</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="278"/>
        <source>This camera is already connected. Enter a different PIN for another baby station.</source>
        <translation>Táto kamera je už pripojená. Pre ďalšiu detskú stanicu zadaj iný PIN.</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="255"/>
        <source>Couldn’t start the connection. Check the internet and try again.</source>
        <translation>Nepodarilo sa spustiť spojenie. Skontroluj internet a skús znova.</translation>
    </message>
</context>
<context>
    <name>crivana::ui::ParentMonitorScreen</name>
    <message>
        <location filename="../ui/screens.cpp" line="322"/>
        <location filename="../ui/screens.cpp" line="480"/>
        <source>Parent station</source>
        <translation>Rodičovská stanica</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="327"/>
        <source>Night diary</source>
        <translation>Denník noci</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="332"/>
        <source>Add camera</source>
        <translation>Pridať kameru</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="338"/>
        <source>Hang up</source>
        <translation>Zavesiť</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="362"/>
        <source>No camera</source>
        <translation>Žiadna kamera</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="395"/>
        <location filename="../ui/screens.cpp" line="493"/>
        <source>Switch baby camera</source>
        <translation>Prepnúť kameru na detskej stanici</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="400"/>
        <location filename="../ui/screens.cpp" line="495"/>
        <source>Flashlight</source>
        <translation>Baterka</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="405"/>
        <location filename="../ui/screens.cpp" line="497"/>
        <source>Baby phone screen</source>
        <translation>Obrazovka detského telefónu</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="410"/>
        <source>Tap to talk</source>
        <translation>Klikni a hovor</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="475"/>
        <source>Exit fullscreen</source>
        <translation>Ukončiť celú obrazovku</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="608"/>
        <source>Connection lost</source>
        <translation>Spojenie stratené</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="613"/>
        <source>Silence alarm</source>
        <translation>Stlmiť alarm</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="463"/>
        <location filename="../ui/screens.cpp" line="720"/>
        <source>PIN %1 - waiting for parent…</source>
        <translation>PIN %1 - čakám na rodiča…</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="583"/>
        <source>Fullscreen</source>
        <translation>Celá obrazovka</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="595"/>
        <source>Remove camera</source>
        <translation>Odobrať kameru</translation>
    </message>
</context>
<context>
    <name>crivana::ui::RoleSelectionScreen</name>
    <message>
        <location filename="../ui/screens.cpp" line="85"/>
        <source>Settings</source>
        <translation>Nastavenia</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="98"/>
        <source>Free parent viewer - connect with the PIN from the baby station</source>
        <translation>Bezplatný parent viewer - pripojte sa PIN-om z detskej stanice</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="107"/>
        <location filename="../ui/screens.cpp" line="121"/>
        <source>Connect to baby station</source>
        <translation>Pripojiť k detskej stanici</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="122"/>
        <source>Enter the PIN and watch live video on this computer</source>
        <translation>Zadajte PIN a sledujte živé video na tomto počítači</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="134"/>
        <source>Free desktop viewer - </source>
        <translation>Bezplatný desktop viewer - </translation>
    </message>
</context>
<context>
    <name>crivana::ui::ScreenModeSheet</name>
    <message>
        <location filename="../ui/screen_mode_sheet.cpp" line="30"/>
        <source>Baby phone screen</source>
        <translation>Obrazovka detského telefónu</translation>
    </message>
    <message>
        <location filename="../ui/screen_mode_sheet.cpp" line="34"/>
        <source>Soft glow via the baby phone screen - best with the front camera facing the room.</source>
        <translation>Jemné svetlo cez obrazovku detského telefónu - najlepšie s prednou kamerou smerom do izby.</translation>
    </message>
    <message>
        <location filename="../ui/screen_mode_sheet.cpp" line="47"/>
        <source>Show camera</source>
        <translation>Zobraziť kameru</translation>
    </message>
    <message>
        <location filename="../ui/screen_mode_sheet.cpp" line="48"/>
        <source>Dark screen</source>
        <translation>Tmavá obrazovka</translation>
    </message>
    <message>
        <location filename="../ui/screen_mode_sheet.cpp" line="49"/>
        <source>Night light</source>
        <translation>Nočné svetlo</translation>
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
