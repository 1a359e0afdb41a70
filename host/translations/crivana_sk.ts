<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="sk_SK">
<context>
    <name>ConnectionStatusChip</name>
    <message>
        <location filename="../ui/monitor_views.cpp" line="96"/>
        <source>Ready</source>
        <translation>Pripravené</translation>
    </message>
    <message>
        <location filename="../ui/monitor_views.cpp" line="98"/>
        <source>Waiting for parent</source>
        <translation>Čaká na rodiča</translation>
    </message>
    <message>
        <source>Waiting for baby station</source>
        <translation>Čaká na detskú stanicu</translation>
    </message>
    <message>
        <location filename="../ui/monitor_views.cpp" line="100"/>
        <source>Connecting…</source>
        <translation>Pripájam…</translation>
    </message>
    <message>
        <location filename="../ui/monitor_views.cpp" line="104"/>
        <source>Connected</source>
        <translation>Pripojené</translation>
    </message>
    <message>
        <location filename="../ui/monitor_views.cpp" line="105"/>
        <source>Connected - %1</source>
        <translation>Pripojené - %1</translation>
    </message>
    <message>
        <location filename="../ui/monitor_views.cpp" line="108"/>
        <source>Reconnecting…</source>
        <translation>Obnovujem…</translation>
    </message>
    <message>
        <location filename="../ui/monitor_views.cpp" line="110"/>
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
        <location filename="../ui/monitor_views.cpp" line="197"/>
        <source>Possible cry - check on your baby</source>
        <translation>Možný plač - skontroluj dieťa</translation>
    </message>
</context>
<context>
    <name>PttButton</name>
    <message>
        <location filename="../ui/monitor_views.cpp" line="250"/>
        <source>Talk to the baby</source>
        <translation>Hovoriť k dieťaťu</translation>
    </message>
    <message>
        <location filename="../ui/monitor_views.cpp" line="272"/>
        <source>Talking</source>
        <translation>Hovoríte</translation>
    </message>
    <message>
        <location filename="../ui/monitor_views.cpp" line="273"/>
        <source>Not talking</source>
        <translation>Nehovoríte</translation>
    </message>
</context>
<context>
    <name>QDialogButtonBox</name>
    <message>
        <location filename="../ui/monitor_views.cpp" line="176"/>
        <location filename="../ui/settings_and_diary.cpp" line="75"/>
        <source>Close</source>
        <translation>Zavrieť</translation>
    </message>
</context>
<context>
    <name>QShortcut</name>
    <message>
        <location filename="../ui/screens.cpp" line="161"/>
        <location filename="../ui/settings_and_diary.cpp" line="112"/>
        <source>Back</source>
        <translation>Späť</translation>
    </message>
</context>
<context>
    <name>crivana::ui::BabyStationScreen</name>
    <message>
        <location filename="../ui/baby_screen.cpp" line="63"/>
        <source>Baby station</source>
        <translation>Detská stanica</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="70"/>
        <location filename="../ui/baby_screen.cpp" line="161"/>
        <source>Baby phone screen</source>
        <translation>Obrazovka detského telefónu</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="75"/>
        <location filename="../ui/baby_screen.cpp" line="165"/>
        <source>Switch camera</source>
        <translation>Prepnúť kameru</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="83"/>
        <location filename="../ui/baby_screen.cpp" line="173"/>
        <source>Hang up</source>
        <translation>Zavesiť</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="99"/>
        <location filename="../ui/baby_screen.cpp" line="146"/>
        <source>Starting camera…</source>
        <translation>Spúšťam kameru…</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="101"/>
        <source>Fullscreen</source>
        <translation>Celá obrazovka</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="116"/>
        <location filename="../ui/baby_screen.cpp" line="183"/>
        <location filename="../ui/baby_screen.cpp" line="303"/>
        <source>PIN for parents</source>
        <translation>PIN pre rodičov</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="127"/>
        <source>Copy the PIN</source>
        <translation>Skopírovať PIN</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="168"/>
        <source>Exit fullscreen</source>
        <translation>Ukončiť celú obrazovku</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="210"/>
        <source>Show camera</source>
        <translation>Zobraziť kameru</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="217"/>
        <source>Night light</source>
        <translation>Nočné svetlo</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="267"/>
        <source>PIN copied</source>
        <translation>PIN skopírovaný</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="296"/>
        <source>Parents: </source>
        <translation>Rodičia: </translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="305"/>
        <source>Loud sound / cry detected</source>
        <translation>Hlasný zvuk / plač</translation>
    </message>
    <message>
        <location filename="../ui/baby_screen.cpp" line="305"/>
        <source>Listening for sounds…</source>
        <translation>Počúvam zvuky…</translation>
    </message>
</context>
<context>
    <name>crivana::ui::PairingScreen</name>
    <message>
        <location filename="../ui/screens.cpp" line="165"/>
        <location filename="../ui/screens.cpp" line="236"/>
        <source>Start baby station</source>
        <translation>Spustiť detskú stanicu</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="166"/>
        <source>Add another camera</source>
        <translation>Pridať ďalšiu kameru</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="167"/>
        <source>Connect with PIN</source>
        <translation>Pripojenie PIN-om</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="173"/>
        <source>This phone stays near the baby. After you start, you’ll get a 6-digit PIN. Parents enter that PIN on their phones to watch.</source>
        <translation>Tento telefón ostane pri dieťati. Po spustení dostaneš 6-miestny PIN. Rodičia ho zadajú na svojich telefónoch a uvidia kameru.</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="175"/>
        <source>Type the 6-digit PIN shown on the baby station. Extra cameras can be added later.</source>
        <translation>Zadaj 6-miestny PIN z detskej stanice. Ďalšie kamery pridáš neskôr.</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="180"/>
        <source>The PIN will appear on the next screen. Share it with whoever should watch.</source>
        <translation>PIN sa zobrazí na ďalšej obrazovke. Zdieľaj ho s tými, kto má sledovať.</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="194"/>
        <source>PIN</source>
        <translation>PIN</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="197"/>
        <location filename="../ui/screens.cpp" line="204"/>
        <source>Camera name (optional)</source>
        <translation>Názov kamery (voliteľné)</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="203"/>
        <source>Nursery / crib</source>
        <translation>Izba / postieľka</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="236"/>
        <source>Add camera</source>
        <translation>Pridať kameru</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="236"/>
        <source>Connect</source>
        <translation>Pripojiť sa</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="267"/>
        <source>PIN must be 6 digits.</source>
        <translation>PIN musí mať 6 číslic.</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="272"/>
        <source>This camera is already connected. Enter a different PIN for another baby station.</source>
        <translation>Táto kamera je už pripojená. Pre ďalšiu detskú stanicu zadaj iný PIN.</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="249"/>
        <source>Couldn’t start the connection. Check the internet and try again.</source>
        <translation>Nepodarilo sa spustiť spojenie. Skontroluj internet a skús znova.</translation>
    </message>
</context>
<context>
    <name>crivana::ui::ParentMonitorScreen</name>
    <message>
        <location filename="../ui/screens.cpp" line="318"/>
        <location filename="../ui/screens.cpp" line="498"/>
        <source>Parent station</source>
        <translation>Rodičovská stanica</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="324"/>
        <source>Night diary</source>
        <translation>Denník noci</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="329"/>
        <source>Add camera</source>
        <translation>Pridať kameru</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="335"/>
        <source>Hang up</source>
        <translation>Zavesiť</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="359"/>
        <source>No camera</source>
        <translation>Žiadna kamera</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="392"/>
        <location filename="../ui/screens.cpp" line="511"/>
        <source>Switch baby camera</source>
        <translation>Prepnúť kameru na detskej stanici</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="397"/>
        <location filename="../ui/screens.cpp" line="513"/>
        <source>Flashlight</source>
        <translation>Baterka</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="402"/>
        <location filename="../ui/screens.cpp" line="515"/>
        <source>Baby phone screen</source>
        <translation>Obrazovka detského telefónu</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="428"/>
        <source>Tap to talk</source>
        <translation>Klikni a hovor</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="493"/>
        <source>Exit fullscreen</source>
        <translation>Ukončiť celú obrazovku</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="635"/>
        <source>Connection lost</source>
        <translation>Spojenie stratené</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="640"/>
        <source>Silence alarm</source>
        <translation>Stlmiť alarm</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="481"/>
        <location filename="../ui/screens.cpp" line="750"/>
        <source>PIN %1 - waiting for the baby station…</source>
        <translation>PIN %1 - čakám na detskú stanicu…</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="610"/>
        <source>Fullscreen</source>
        <translation>Celá obrazovka</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="621"/>
        <source>Remove camera</source>
        <translation>Odobrať kameru</translation>
    </message>
</context>
<context>
    <name>crivana::ui::RecordControl</name>
    <message>
        <location filename="../ui/record_control.cpp" line="137"/>
        <source>Recording is already running on another device</source>
        <translation>Nahrávanie už beží na inom zariadení</translation>
    </message>
    <message>
        <source>Recording on another device; stop it there</source>
        <translation>Nahráva sa na inom zariadení; zastavte to tam</translation>
    </message>
    <message>
        <source>waiting for the picture</source>
        <translation>čaká sa na obraz</translation>
    </message>
    <message>
        <source>on another device</source>
        <translation>na inom zariadení</translation>
    </message>
    <message>
        <location filename="../ui/record_control.cpp" line="139"/>
        <location filename="../ui/record_control.cpp" line="264"/>
        <location filename="../ui/record_control.cpp" line="342"/>
        <source>Connect to the baby station first</source>
        <translation>Najprv pripojte detskú stanicu</translation>
    </message>
    <message>
        <location filename="../ui/record_control.cpp" line="141"/>
        <location filename="../ui/record_control.cpp" line="142"/>
        <source>Recording failed</source>
        <translation>Nahrávanie zlyhalo</translation>
    </message>
    <message>
        <location filename="../ui/record_control.cpp" line="149"/>
        <source>Recording quality</source>
        <translation>Kvalita nahrávania</translation>
    </message>
    <message>
        <location filename="../ui/record_control.cpp" line="150"/>
        <source>Choose quality, then where to save the clips.</source>
        <translation>Vyberte kvalitu a potom, kam sa majú klipy uložiť.</translation>
    </message>
    <message>
        <location filename="../ui/record_control.cpp" line="155"/>
        <source>Low - smaller files (~360p)</source>
        <translation>Nízka - menšie súbory (~360p)</translation>
    </message>
    <message>
        <location filename="../ui/record_control.cpp" line="156"/>
        <source>Medium - balanced (~540p)</source>
        <translation>Stredná - vyvážená (~540p)</translation>
    </message>
    <message>
        <location filename="../ui/record_control.cpp" line="157"/>
        <source>High - best quality (~720p)</source>
        <translation>Vysoká - najlepšia kvalita (~720p)</translation>
    </message>
    <message>
        <location filename="../ui/record_control.cpp" line="169"/>
        <source>Save recording to</source>
        <translation>Uložiť nahrávanie do</translation>
    </message>
    <message>
        <location filename="../ui/record_control.cpp" line="170"/>
        <source>Only one recording can run at a time per baby station.</source>
        <translation>Naraz môže bežať len jedno nahrávanie na detskú stanicu.</translation>
    </message>
    <message>
        <location filename="../ui/record_control.cpp" line="172"/>
        <source>Baby station</source>
        <translation>Detská stanica</translation>
    </message>
    <message>
        <location filename="../ui/record_control.cpp" line="173"/>
        <source>Saved to Photos / Gallery on the baby device. Keeps going if you disconnect.</source>
        <translation>Uloží sa do Fotiek / Galérie na detskom zariadení. Beží aj po odpojení.</translation>
    </message>
    <message>
        <location filename="../ui/record_control.cpp" line="176"/>
        <source>This computer</source>
        <translation>Tento počítač</translation>
    </message>
    <message>
        <location filename="../ui/record_control.cpp" line="177"/>
        <source>You choose where to save on this computer. Keep this app open while recording.</source>
        <translation>Vy sami zvolíte priečinok na tomto počítači. Počas nahrávania nechajte appku otvorenú.</translation>
    </message>
    <message>
        <location filename="../ui/record_control.cpp" line="189"/>
        <source>Cameras to record</source>
        <translation>Kamery na nahrávanie</translation>
    </message>
    <message>
        <location filename="../ui/record_control.cpp" line="190"/>
        <source>Select every camera you want to record. Each selected camera saves clips on that baby device (or on this computer if you choose local save).</source>
        <translation>Označte každú kameru, ktorú chcete nahrávať. Každá označená kamera ukladá klipy na svojom detskom zariadení (alebo na tomto počítači pri lokálnom uložení).</translation>
    </message>
    <message>
        <location filename="../ui/record_control.cpp" line="194"/>
        <source>Select at least one camera</source>
        <translation>Vyberte aspoň jednu kameru</translation>
    </message>
    <message>
        <location filename="../ui/record_control.cpp" line="197"/>
        <source>Start recording</source>
        <translation>Spustiť nahrávanie</translation>
    </message>
    <message>
        <location filename="../ui/record_control.cpp" line="264"/>
        <source>Stop recording</source>
        <translation>Zastaviť nahrávanie</translation>
    </message>
    <message>
        <location filename="../ui/record_control.cpp" line="264"/>
        <source>Record</source>
        <translation>Nahrať</translation>
    </message>
    <message>
        <location filename="../ui/record_control.cpp" line="301"/>
        <source>Choose a folder for the recordings</source>
        <translation>Vyberte priečinok pre nahrávky</translation>
    </message>
</context>
<context>
    <name>crivana::ui::RoleSelectionScreen</name>
    <message>
        <location filename="../ui/screens.cpp" line="74"/>
        <source>Settings</source>
        <translation>Nastavenia</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="87"/>
        <source>Free parent viewer - connect with the PIN from the baby station</source>
        <translation>Bezplatný parent viewer - pripojte sa PIN-om z detskej stanice</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="96"/>
        <location filename="../ui/screens.cpp" line="112"/>
        <source>Connect to baby station</source>
        <translation>Pripojiť k detskej stanici</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="114"/>
        <source>Enter the PIN and watch live video on this computer</source>
        <translation>Zadajte PIN a sledujte živé video na tomto počítači</translation>
    </message>
    <message>
        <location filename="../ui/screens.cpp" line="127"/>
        <source>Free desktop viewer</source>
        <translation>Bezplatný desktop viewer</translation>
    </message>
    <message>
        <source>Free desktop viewer - %1</source>
        <translation>Bezplatný desktop viewer - %1</translation>
    </message>
</context>
<context>
    <name>crivana::ui::ScreenModeSheet</name>
    <message>
        <location filename="../ui/screen_mode_sheet.cpp" line="32"/>
        <source>Baby phone screen</source>
        <translation>Obrazovka detského telefónu</translation>
    </message>
    <message>
        <location filename="../ui/screen_mode_sheet.cpp" line="36"/>
        <source>Soft glow via the baby phone screen - best with the front camera facing the room.</source>
        <translation>Jemné svetlo cez obrazovku detského telefónu - najlepšie s prednou kamerou smerom do izby.</translation>
    </message>
    <message>
        <location filename="../ui/screen_mode_sheet.cpp" line="49"/>
        <source>Show camera</source>
        <translation>Zobraziť kameru</translation>
    </message>
    <message>
        <location filename="../ui/screen_mode_sheet.cpp" line="50"/>
        <source>Dark screen</source>
        <translation>Tmavá obrazovka</translation>
    </message>
    <message>
        <location filename="../ui/screen_mode_sheet.cpp" line="51"/>
        <source>Night light</source>
        <translation>Nočné svetlo</translation>
    </message>
</context>
<context>
    <name>crivana::ui::SettingsScreen</name>
    <message>
        <source>Could not save the settings; the change holds until the program ends.</source>
        <translation>Nastavenia sa nepodarilo uložiť; zmena platí len do ukončenia programu.</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="116"/>
        <source>Settings</source>
        <translation>Nastavenia</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="135"/>
        <source>Monitoring</source>
        <translation>Monitorovanie</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="136"/>
        <source>Keep screen on while monitoring</source>
        <translation>Nechať obrazovku zapnutú pri monitorovaní</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="137"/>
        <source>Prevents the display from sleeping during a session</source>
        <translation>Zabraňuje spánku displeja počas relácie</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="143"/>
        <source>Cry alerts</source>
        <translation>Upozornenia na plač</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="143"/>
        <source>Show an alert banner when loud sound is detected</source>
        <translation>Zobraziť banner pri detekcii hlasného zvuku</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="150"/>
        <source>Video quality</source>
        <translation>Kvalita videa</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="152"/>
        <source>Baby station: camera quality. Parent: how much data to use (Low saves mobile data).</source>
        <translation>Detská stanica: kvalita kamery. Rodič: spotreba dát (Nízka šetrí mobilné dáta).</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="157"/>
        <source>Low</source>
        <translation>Nízka</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="158"/>
        <source>Medium</source>
        <translation>Stredná</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="159"/>
        <source>High</source>
        <translation>Vysoká</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="181"/>
        <source>About</source>
        <translation>O aplikácii</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="182"/>
        <source>Privacy Policy</source>
        <translation>Zásady ochrany súkromia</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="183"/>
        <source>Terms of Use</source>
        <translation>Podmienky používania</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="184"/>
        <source>Support</source>
        <translation>Podpora</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="198"/>
        <source>Version </source>
        <translation>Verzia </translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="213"/>
        <source>Could not open link</source>
        <translation>Odkaz sa nepodarilo otvoriť</translation>
    </message>
</context>
<context>
    <name>crivana::ui::SleepTimelineSheet</name>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="221"/>
        <source>Connected</source>
        <translation>Pripojené</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="223"/>
        <source>Disconnected</source>
        <translation>Odpojené</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="225"/>
        <source>Cry / loud sound</source>
        <translation>Plač / hlasitý zvuk</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="227"/>
        <source>Quiet after cry</source>
        <translation>Ticho po plači</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="229"/>
        <source>Quiet (sleeping?)</source>
        <translation>Ticho (spánok?)</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="231"/>
        <source>Activity</source>
        <translation>Aktivita</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="233"/>
        <source>Connection lost</source>
        <translation>Spojenie stratené</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="235"/>
        <source>Connection restored</source>
        <translation>Spojenie obnovené</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="259"/>
        <source>Night diary</source>
        <translation>Denník noci</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="260"/>
        <source>Clear</source>
        <translation>Vymazať</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="298"/>
        <source>No events yet</source>
        <translation>Zatiaľ žiadne udalosti</translation>
    </message>
    <message>
        <location filename="../ui/settings_and_diary.cpp" line="315"/>
        <source>PIN </source>
        <translation>PIN </translation>
    </message>
</context>
</TS>
