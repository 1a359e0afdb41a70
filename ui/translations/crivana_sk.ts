<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="sk_SK">
<context>
    <name>ConnectionStatusChip</name>
    <message>
        <location filename="../camera_state.cpp" line="90"/>
        <source>Picture frozen</source>
        <translation>Obraz zamrzol</translation>
    </message>
    <message>
        <location filename="../camera_state.cpp" line="94"/>
        <source>Connection lost</source>
        <translation>Spojenie stratené</translation>
    </message>
    <message>
        <location filename="../camera_state.cpp" line="119"/>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <location filename="../monitor_views.cpp" line="165"/>
        <source>Ready</source>
        <translation>Pripravené</translation>
    </message>
    <message>
        <location filename="../monitor_views.cpp" line="169"/>
        <source>Waiting for parent</source>
        <translation>Čaká na rodiča</translation>
    </message>
    <message>
        <location filename="../monitor_views.cpp" line="168"/>
        <source>Waiting for baby station</source>
        <translation>Čaká na detskú stanicu</translation>
    </message>
    <message>
        <location filename="../monitor_views.cpp" line="171"/>
        <source>Connecting…</source>
        <translation>Pripájam…</translation>
    </message>
    <message>
        <location filename="../monitor_views.cpp" line="175"/>
        <source>Connected</source>
        <translation>Pripojené</translation>
    </message>
    <message>
        <location filename="../monitor_views.cpp" line="176"/>
        <source>Connected - %1</source>
        <translation>Pripojené - %1</translation>
    </message>
    <message>
        <location filename="../monitor_views.cpp" line="179"/>
        <source>Reconnecting…</source>
        <translation>Obnovujem…</translation>
    </message>
    <message>
        <location filename="../monitor_views.cpp" line="181"/>
        <source>Error</source>
        <translation>Chyba</translation>
    </message>
</context>
<context>
    <name>Crivana</name>
    <message>
        <location filename="../localization.cpp" line="34"/>
        <source>Camera %1</source>
        <translation>Kamera %1</translation>
    </message>
</context>
<context>
    <name>CryAlertBanner</name>
    <message>
        <location filename="../monitor_views.cpp" line="291"/>
        <source>Possible cry - check on your baby</source>
        <translation>Možný plač - skontrolujte dieťa</translation>
    </message>
    <message>
        <location filename="../monitor_views.cpp" line="298"/>
        <source>%1: possible cry - check on your baby</source>
        <extracomment>%1: the crying cameras&apos; names, &quot;Nursery&quot; or &quot;Nursery, Kitchen&quot;.</extracomment>
        <translation>%1: možný plač - skontrolujte dieťa</translation>
    </message>
</context>
<context>
    <name>CryNotes</name>
    <message>
        <location filename="../cry_notes.cpp" line="110"/>
        <source>%1 crying since %2</source>
        <translation>%1: plač od %2, stále trvá</translation>
    </message>
    <message>
        <location filename="../cry_notes.cpp" line="113"/>
        <source>%1 cried %2</source>
        <translation>%1: plač o %2</translation>
    </message>
    <message>
        <location filename="../cry_notes.cpp" line="114"/>
        <source>%1 cried %2-%3</source>
        <translation>%1: plač %2-%3</translation>
    </message>
</context>
<context>
    <name>PictureWatch</name>
    <message>
        <location filename="../picture_watch.cpp" line="70"/>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <location filename="../picture_watch.cpp" line="72"/>
        <source>%1 min</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <location filename="../picture_watch.cpp" line="74"/>
        <source>%1 h</source>
        <translation>%1 h</translation>
    </message>
    <message>
        <location filename="../picture_watch.cpp" line="75"/>
        <source>Picture from %1, %2 ago</source>
        <translation>Obraz z %1, pred %2</translation>
    </message>
</context>
<context>
    <name>PttButton</name>
    <message>
        <location filename="../monitor_views.cpp" line="406"/>
        <source>Talk to the baby</source>
        <translation>Hovoriť k dieťaťu</translation>
    </message>
    <message>
        <location filename="../monitor_views.cpp" line="407"/>
        <source>Talk to %1</source>
        <translation>Hovoriť do kamery %1</translation>
    </message>
    <message>
        <location filename="../monitor_views.cpp" line="408"/>
        <source>%1 (hold the button or Space)</source>
        <translation>%1 (podržte tlačidlo alebo medzerník)</translation>
    </message>
    <message>
        <location filename="../monitor_views.cpp" line="409"/>
        <source>%1: talking</source>
        <translation>%1: hovoríte</translation>
    </message>
    <message>
        <location filename="../monitor_views.cpp" line="410"/>
        <source>%1: not talking</source>
        <translation>%1: nehovoríte</translation>
    </message>
    <message>
        <location filename="../monitor_views.cpp" line="411"/>
        <source>Hold to talk</source>
        <translation>Podržte a hovorte</translation>
    </message>
</context>
<context>
    <name>QDialogButtonBox</name>
    <message>
        <location filename="../monitor_views.cpp" line="270"/>
        <location filename="../snack.cpp" line="49"/>
        <source>Close</source>
        <translation>Zavrieť</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="302"/>
        <location filename="../record_control.cpp" line="82"/>
        <location filename="../record_control.cpp" line="140"/>
        <source>Cancel</source>
        <translation>Zrušiť</translation>
    </message>
</context>
<context>
    <name>QShortcut</name>
    <message>
        <location filename="../pairing_screen.cpp" line="65"/>
        <location filename="../settings_screen.cpp" line="41"/>
        <source>Back</source>
        <translation>Späť</translation>
    </message>
</context>
<context>
    <name>WebStation</name>
    <message>
        <source>The picture is hidden here while a parent watches.</source>
        <translation>Kým sleduje rodič, obraz sa tu nezobrazuje.</translation>
    </message>
    <message>
        <source>Show the picture for a minute</source>
        <translation>Zobraziť obraz na minútu</translation>
    </message>
    <message>
        <source>Browser</source>
        <translation>Prehliadač</translation>
    </message>
    <message>
        <source>%1 (not verified)</source>
        <translation>%1 (neoverená)</translation>
    </message>
    <message>
        <source>&apos;%1&apos; wants to watch. Code %2.</source>
        <translation>„%1“ chce sledovať. Kód %2.</translation>
    </message>
    <message>
        <source>A parent is talking</source>
        <translation>Rodič hovorí</translation>
    </message>
    <message>
        <source>A station that cannot prove who it is (not verified) wants to watch.</source>
        <translation>Stanica, ktorá nevie preukázať, kto je (neoverená), chce sledovať.</translation>
    </message>
    <message>
        <source>A station that is not paired tried to connect</source>
        <translation>Nespárovaná stanica sa pokúsila pripojiť</translation>
    </message>
    <message>
        <source>A station that is not paired tried to connect, %1</source>
        <translation>Nespárovaná stanica sa pokúsila pripojiť, %1</translation>
    </message>
    <message>
        <source>Add a parent</source>
        <translation>Pridať rodiča</translation>
    </message>
    <message>
        <source>Add another camera</source>
        <translation>Pridať ďalšiu kameru</translation>
    </message>
    <message>
        <source>Allow</source>
        <translation>Povoliť</translation>
    </message>
    <message>
        <source>Baby phone screen</source>
        <translation>Obrazovka detského telefónu</translation>
    </message>
    <message>
        <source>Baby station</source>
        <translation>Detská stanica</translation>
    </message>
    <message>
        <source>Baby station not verified</source>
        <translation>Detská stanica neoverená</translation>
    </message>
    <message>
        <source>Camera %1</source>
        <translation>Kamera %1</translation>
    </message>
    <message>
        <source>Camera / microphone access is required.</source>
        <translation>Potrebujeme prístup ku kamere / mikrofónu.</translation>
    </message>
    <message>
        <source>Camera name (optional)</source>
        <translation>Názov kamery (voliteľné)</translation>
    </message>
    <message>
        <source>Check that the baby station shows %1</source>
        <translation>Skontrolujte, či detská stanica zobrazuje %1</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Vymazať</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Zavrieť</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Pripojiť sa</translation>
    </message>
    <message>
        <source>Connect to baby station</source>
        <translation>Pripojiť k detskej stanici</translation>
    </message>
    <message>
        <source>Connect with PIN</source>
        <translation>Pripojenie PIN-om</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Pripojené</translation>
    </message>
    <message>
        <source>Connecting…</source>
        <translation>Pripájam…</translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation>Spojenie stratené</translation>
    </message>
    <message>
        <source>Connection lost: %1</source>
        <translation>Spojenie stratené: %1</translation>
    </message>
    <message>
        <source>Connection restored</source>
        <translation>Spojenie obnovené</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Pokračovať</translation>
    </message>
    <message>
        <source>Copy the PIN</source>
        <translation>Skopírovať PIN</translation>
    </message>
    <message>
        <source>Could not verify the baby station. It may not be yours.</source>
        <translation>Detskú stanicu sa nepodarilo overiť. Možno nie je vaša.</translation>
    </message>
    <message>
        <source>Couldn’t start the connection. Check the internet and try again.</source>
        <translation>Nepodarilo sa spustiť spojenie. Skontrolujte internet a skúste znova.</translation>
    </message>
    <message>
        <source>Cry / loud sound</source>
        <translation>Plač / hlasitý zvuk</translation>
    </message>
    <message>
        <source>Dark screen</source>
        <translation>Tmavá obrazovka</translation>
    </message>
    <message>
        <source>Day theme</source>
        <translation>Denný vzhľad</translation>
    </message>
    <message>
        <source>Deny</source>
        <translation>Zamietnuť</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Odpojené</translation>
    </message>
    <message>
        <source>Enter the access token of your signaling server.</source>
        <translation>Zadajte prístupový token vášho signalizačného servera.</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Chyba</translation>
    </message>
    <message>
        <source>Flashlight</source>
        <translation>Baterka</translation>
    </message>
    <message>
        <source>Flashlight: off</source>
        <translation>Baterka: vypnutá</translation>
    </message>
    <message>
        <source>Flashlight: on</source>
        <translation>Baterka: zapnutá</translation>
    </message>
    <message>
        <source>Forget the access token</source>
        <translation>Zabudnúť prístupový token</translation>
    </message>
    <message>
        <source>Hang up</source>
        <translation>Zavesiť</translation>
    </message>
    <message>
        <source>High</source>
        <translation>Vysoká</translation>
    </message>
    <message>
        <source>Hold to talk</source>
        <translation>Podržte a hovorte</translation>
    </message>
    <message>
        <source>Keep this page open and the screen on</source>
        <translation>Nechajte túto stránku otvorenú a obrazovku zapnutú</translation>
    </message>
    <message>
        <source>Listening for sounds…</source>
        <translation>Počúvam zvuky…</translation>
    </message>
    <message>
        <source>Loud sound / cry detected</source>
        <translation>Hlasný zvuk / plač</translation>
    </message>
    <message>
        <source>Low</source>
        <translation>Nízka</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Stredná</translation>
    </message>
    <message>
        <source>Night diary</source>
        <translation>Denník noci</translation>
    </message>
    <message>
        <source>Night light</source>
        <translation>Nočné svetlo</translation>
    </message>
    <message>
        <source>Night theme</source>
        <translation>Nočný vzhľad</translation>
    </message>
    <message>
        <source>No events yet</source>
        <translation>Zatiaľ žiadne udalosti</translation>
    </message>
    <message>
        <source>No microphone</source>
        <translation>Žiadny mikrofón</translation>
    </message>
    <message>
        <source>No paired stations yet</source>
        <translation>Zatiaľ žiadne spárované stanice</translation>
    </message>
    <message>
        <source>Normal screen</source>
        <translation>Bežná obrazovka</translation>
    </message>
    <message>
        <source>Nursery / crib</source>
        <translation>Izba / postieľka</translation>
    </message>
    <message>
        <source>PIN</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>PIN %1 - waiting for the baby station…</source>
        <translation>PIN %1 - čakám na detskú stanicu…</translation>
    </message>
    <message>
        <source>PIN for parents</source>
        <translation>PIN pre rodičov</translation>
    </message>
    <message>
        <source>PIN must be 6 digits.</source>
        <translation>PIN musí mať 6 číslic.</translation>
    </message>
    <message>
        <source>Paired on %1</source>
        <translation>Spárovaná %1</translation>
    </message>
    <message>
        <source>Paired stations</source>
        <translation>Spárované stanice</translation>
    </message>
    <message>
        <source>Pairing open for new parents · %1</source>
        <translation>Párovanie nových rodičov je otvorené · %1</translation>
    </message>
    <message>
        <source>Parent station</source>
        <translation>Rodičovská stanica</translation>
    </message>
    <message>
        <source>Possible cry - check on your baby</source>
        <translation>Možný plač - skontrolujte dieťa</translation>
    </message>
    <message>
        <source>Quiet after cry</source>
        <translation>Ticho po plači</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Pripravené</translation>
    </message>
    <message>
        <source>Reconnecting…</source>
        <translation>Obnovujem…</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Odstrániť</translation>
    </message>
    <message>
        <source>Remove %1</source>
        <translation>Odstrániť %1</translation>
    </message>
    <message>
        <source>Server access token</source>
        <translation>Prístupový token servera</translation>
    </message>
    <message>
        <source>Show camera</source>
        <translation>Zobraziť kameru</translation>
    </message>
    <message>
        <source>Silence alarm</source>
        <translation>Stlmiť alarm</translation>
    </message>
    <message>
        <source>Sound level</source>
        <translation>Hlasitosť zvuku</translation>
    </message>
    <message>
        <source>Start baby station</source>
        <translation>Spustiť detskú stanicu</translation>
    </message>
    <message>
        <source>Started watching</source>
        <translation>Začal sledovať</translation>
    </message>
    <message>
        <source>Stop baby station</source>
        <translation>Zastaviť detskú stanicu</translation>
    </message>
    <message>
        <source>Stopped watching</source>
        <translation>Prestal sledovať</translation>
    </message>
    <message>
        <source>Switch baby camera: back camera</source>
        <translation>Prepnúť kameru na detskej stanici: zadná kamera</translation>
    </message>
    <message>
        <source>Switch baby camera: front camera</source>
        <translation>Prepnúť kameru na detskej stanici: predná kamera</translation>
    </message>
    <message>
        <source>Switch camera</source>
        <translation>Prepnúť kameru</translation>
    </message>
    <message>
        <source>Talk to the baby station while held</source>
        <translation>Kým ho držíte, hovoríte do detskej stanice</translation>
    </message>
    <message>
        <source>Talking</source>
        <translation>Hovoríte</translation>
    </message>
    <message>
        <source>The baby station did not allow this station.</source>
        <translation>Detská stanica túto stanicu nepovolila.</translation>
    </message>
    <message>
        <source>This baby station is not accepting new parents. Press &apos;Add a parent&apos; on the baby station, then try again.</source>
        <translation>Táto detská stanica neprijíma nových rodičov. Na detskej stanici stlačte „Pridať rodiča“ a skúste to znova.</translation>
    </message>
    <message>
        <source>This camera is already connected. Enter a different PIN for another baby station.</source>
        <translation>Táto kamera je už pripojená. Pre ďalšiu detskú stanicu zadajte iný PIN.</translation>
    </message>
    <message>
        <source>This phone stays near the baby. After you start, you’ll get a 6-digit PIN. Parents enter that PIN on their phones to watch.</source>
        <translation>Tento telefón ostane pri dieťati. Po spustení dostanete 6-miestny PIN. Rodičia ho zadajú na svojich telefónoch a uvidia kameru.</translation>
    </message>
    <message>
        <source>This station was removed on the baby station.</source>
        <translation>Táto stanica bola na detskej stanici odstránená.</translation>
    </message>
    <message>
        <source>Type the 6-digit PIN shown on the baby station. Extra cameras can be added later.</source>
        <translation>Zadajte 6-miestny PIN z detskej stanice. Ďalšie kamery pridáte neskôr.</translation>
    </message>
    <message>
        <source>Typed once; this browser keeps it.</source>
        <translation>Zadáte ho raz; tento prehliadač si ho zapamätá.</translation>
    </message>
    <message>
        <source>Video quality</source>
        <translation>Kvalita videa</translation>
    </message>
    <message>
        <source>Waiting for baby station</source>
        <translation>Čaká na detskú stanicu</translation>
    </message>
    <message>
        <source>Waiting for parent</source>
        <translation>Čaká na rodiča</translation>
    </message>
    <message>
        <source>Waiting for the baby station to allow this station…</source>
        <translation>Čaká sa, kým detská stanica povolí túto stanicu…</translation>
    </message>
    <message>
        <source>Watching now: %1</source>
        <translation>Práve sledujú: %1</translation>
    </message>
</context>
<context>
    <name>crivana::ui::BabyLightControls</name>
    <message>
        <location filename="../baby_light_controls.cpp" line="25"/>
        <source>Switch baby camera</source>
        <translation>Prepnúť kameru na detskej stanici</translation>
    </message>
    <message>
        <location filename="../baby_light_controls.cpp" line="31"/>
        <source>Flashlight</source>
        <translation>Baterka</translation>
    </message>
    <message>
        <location filename="../baby_light_controls.cpp" line="37"/>
        <source>Baby phone screen</source>
        <translation>Obrazovka detského telefónu</translation>
    </message>
    <message>
        <location filename="../baby_light_controls.cpp" line="79"/>
        <source>Flashlight: on</source>
        <translation>Baterka: zapnutá</translation>
    </message>
    <message>
        <location filename="../baby_light_controls.cpp" line="79"/>
        <source>Flashlight: off</source>
        <translation>Baterka: vypnutá</translation>
    </message>
    <message>
        <location filename="../baby_light_controls.cpp" line="80"/>
        <source>Switch baby camera: front camera</source>
        <translation>Prepnúť kameru na detskej stanici: predná kamera</translation>
    </message>
    <message>
        <location filename="../baby_light_controls.cpp" line="81"/>
        <source>Switch baby camera: back camera</source>
        <translation>Prepnúť kameru na detskej stanici: zadná kamera</translation>
    </message>
</context>
<context>
    <name>crivana::ui::BabyStationScreen</name>
    <message>
        <location filename="../baby_screen.cpp" line="75"/>
        <source>Baby station</source>
        <translation>Detská stanica</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="80"/>
        <location filename="../baby_screen.cpp" line="222"/>
        <source>Baby phone screen</source>
        <translation>Obrazovka detského telefónu</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="85"/>
        <location filename="../baby_screen.cpp" line="227"/>
        <source>Switch camera</source>
        <translation>Prepnúť kameru</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="101"/>
        <location filename="../baby_screen.cpp" line="236"/>
        <source>Hang up</source>
        <translation>Zavesiť</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="127"/>
        <location filename="../baby_screen.cpp" line="205"/>
        <source>Starting camera…</source>
        <translation>Spúšťam kameru…</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="130"/>
        <source>Fullscreen</source>
        <translation>Celá obrazovka</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="154"/>
        <location filename="../baby_screen.cpp" line="244"/>
        <location filename="../baby_screen.cpp" line="522"/>
        <source>PIN for parents</source>
        <translation>PIN pre rodičov</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="165"/>
        <source>Copy the PIN</source>
        <translation>Skopírovať PIN</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="230"/>
        <source>Exit fullscreen</source>
        <translation>Ukončiť celú obrazovku</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="273"/>
        <source>Show camera</source>
        <translation>Zobraziť kameru</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="280"/>
        <source>Night light</source>
        <translation>Nočné svetlo</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="358"/>
        <source>PIN copied</source>
        <translation>PIN skopírovaný</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="514"/>
        <source>Parents: </source>
        <translation>Rodičia: </translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="540"/>
        <source>Loud sound / cry detected</source>
        <translation>Hlasný zvuk / plač</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="540"/>
        <source>Listening for sounds…</source>
        <translation>Počúvam zvuky…</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="92"/>
        <source>Settings</source>
        <translation>Nastavenia</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="170"/>
        <source>Add a parent</source>
        <translation>Pridať rodiča</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="177"/>
        <source>New PIN</source>
        <translation>Nový PIN</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="387"/>
        <source>Couldn’t start the connection. Check the internet and try again.</source>
        <translation>Nepodarilo sa spustiť spojenie. Skontrolujte internet a skúste znova.</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="422"/>
        <source>Pairing open for new parents · %1</source>
        <translation>Párovanie nových rodičov je otvorené · %1</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="434"/>
        <location filename="../baby_screen.cpp" line="467"/>
        <source>Unnamed station</source>
        <translation>Stanica bez názvu</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="435"/>
        <source>%1 (not verified)</source>
        <translation>%1 (neoverená)</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="437"/>
        <source>Watching now: %1</source>
        <translation>Práve sledujú: %1</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="442"/>
        <source>A station that is not paired tried to connect, %1</source>
        <translation>Nespárovaná stanica sa pokúsila pripojiť, %1</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="469"/>
        <source>&apos;%1&apos; wants to watch. Code %2.</source>
        <translation>„%1“ chce sledovať. Kód %2.</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="470"/>
        <source>A station that cannot prove who it is (not verified) wants to watch.</source>
        <translation>Stanica, ktorá nevie preukázať, kto je (neoverená), chce sledovať.</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="477"/>
        <source>Allow</source>
        <translation>Povoliť</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="477"/>
        <source>Deny</source>
        <translation>Zamietnuť</translation>
    </message>
    <message>
        <location filename="../baby_screen.cpp" line="135"/>
        <source>A parent is talking</source>
        <translation>Rodič hovorí</translation>
    </message>
</context>
<context>
    <name>crivana::ui::CameraPane</name>
    <message>
        <location filename="../camera_pane.cpp" line="154"/>
        <location filename="../camera_pane.cpp" line="245"/>
        <source>Dismiss</source>
        <translation>Zavrieť</translation>
    </message>
    <message>
        <location filename="../camera_pane.cpp" line="64"/>
        <source>Fullscreen (F11)</source>
        <translation>Celá obrazovka (F11)</translation>
    </message>
    <message>
        <location filename="../camera_pane.cpp" line="84"/>
        <location filename="../camera_pane.cpp" line="85"/>
        <source>Volume</source>
        <translation>Hlasitosť</translation>
    </message>
    <message>
        <location filename="../camera_pane.cpp" line="88"/>
        <source>Quiet: sound held back</source>
        <translation>Ticho: zvuk sa neprehráva</translation>
    </message>
    <message>
        <location filename="../camera_pane.cpp" line="99"/>
        <source>Remove camera</source>
        <translation>Odobrať kameru</translation>
    </message>
    <message>
        <location filename="../camera_pane.cpp" line="109"/>
        <source>Connection lost</source>
        <translation>Spojenie stratené</translation>
    </message>
    <message>
        <location filename="../camera_pane.cpp" line="114"/>
        <source>Silence alarm</source>
        <translation>Stlmiť alarm</translation>
    </message>
    <message>
        <location filename="../camera_pane.cpp" line="266"/>
        <source>Fill the pane (double-click)</source>
        <translation>Vyplniť panel (dvojklik)</translation>
    </message>
    <message>
        <location filename="../camera_pane.cpp" line="267"/>
        <source>Show the whole picture (double-click)</source>
        <translation>Zobraziť celý obraz (dvojklik)</translation>
    </message>
    <message>
        <location filename="../camera_pane.cpp" line="281"/>
        <source>Unmute (M)</source>
        <translation>Zapnúť zvuk (M)</translation>
    </message>
    <message>
        <location filename="../camera_pane.cpp" line="281"/>
        <source>Mute (M)</source>
        <translation>Stlmiť zvuk (M)</translation>
    </message>
</context>
<context>
    <name>crivana::ui::ClipPlayer</name>
    <message>
        <location filename="../clip_player.cpp" line="40"/>
        <source>Position in the clip</source>
        <translation>Pozícia v klipe</translation>
    </message>
    <message>
        <location filename="../clip_player.cpp" line="109"/>
        <source>Cannot play</source>
        <translation>Nedá sa prehrať</translation>
    </message>
    <message>
        <location filename="../clip_player.cpp" line="109"/>
        <source>Pause</source>
        <translation>Pozastaviť</translation>
    </message>
    <message>
        <location filename="../clip_player.cpp" line="109"/>
        <source>Play</source>
        <translation>Prehrať</translation>
    </message>
</context>
<context>
    <name>crivana::ui::ClipSettings</name>
    <message>
        <location filename="../clip_settings.cpp" line="39"/>
        <source>A clip of every cry</source>
        <translation>Klip každého plaču</translation>
    </message>
    <message>
        <location filename="../clip_settings.cpp" line="41"/>
        <source>The 10 s before a cry and the 20 s after it, in the recordings folder under Clips</source>
        <translation>10 s pred plačom a 20 s po ňom, v priečinku nahrávok v podpriečinku Clips</translation>
    </message>
    <message>
        <location filename="../clip_settings.cpp" line="53"/>
        <source>Keep clips for</source>
        <translation>Klipy uchovávať</translation>
    </message>
    <message>
        <location filename="../clip_settings.cpp" line="54"/>
        <source>1 day</source>
        <translation>1 deň</translation>
    </message>
    <message>
        <location filename="../clip_settings.cpp" line="54"/>
        <source>3 days</source>
        <translation>3 dni</translation>
    </message>
    <message>
        <location filename="../clip_settings.cpp" line="54"/>
        <source>7 days</source>
        <translation>7 dní</translation>
    </message>
    <message>
        <location filename="../clip_settings.cpp" line="54"/>
        <source>14 days</source>
        <translation>14 dní</translation>
    </message>
    <message>
        <location filename="../clip_settings.cpp" line="54"/>
        <source>30 days</source>
        <translation>30 dní</translation>
    </message>
    <message>
        <location filename="../clip_settings.cpp" line="55"/>
        <source>%1 days</source>
        <translation>%1 dní</translation>
    </message>
    <message>
        <location filename="../clip_settings.cpp" line="58"/>
        <source>At most</source>
        <translation>Najviac</translation>
    </message>
    <message>
        <location filename="../clip_settings.cpp" line="59"/>
        <source>500 MB</source>
        <translation>500 MB</translation>
    </message>
    <message>
        <location filename="../clip_settings.cpp" line="60"/>
        <source>1,000 MB</source>
        <translation>1 000 MB</translation>
    </message>
    <message>
        <location filename="../clip_settings.cpp" line="61"/>
        <source>2,000 MB</source>
        <translation>2 000 MB</translation>
    </message>
    <message>
        <location filename="../clip_settings.cpp" line="62"/>
        <source>5,000 MB</source>
        <translation>5 000 MB</translation>
    </message>
    <message>
        <location filename="../clip_settings.cpp" line="63"/>
        <source>10,000 MB</source>
        <translation>10 000 MB</translation>
    </message>
    <message>
        <location filename="../clip_settings.cpp" line="64"/>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <location filename="../clip_settings.cpp" line="68"/>
        <source>Older clips are deleted first</source>
        <translation>Staršie klipy sa vymažú ako prvé</translation>
    </message>
</context>
<context>
    <name>crivana::ui::ClipView</name>
    <message>
        <location filename="../clip_view.cpp" line="22"/>
        <source>Clip deleted</source>
        <translation>Klip bol vymazaný</translation>
    </message>
    <message>
        <location filename="../clip_view.cpp" line="27"/>
        <source>Play the clip</source>
        <translation>Prehrať klip</translation>
    </message>
    <message>
        <location filename="../clip_view.cpp" line="37"/>
        <source>Play clip</source>
        <translation>Prehrať klip</translation>
    </message>
    <message>
        <location filename="../clip_view.cpp" line="42"/>
        <source>Clip · %1</source>
        <translation>Klip · %1</translation>
    </message>
</context>
<context>
    <name>crivana::ui::DesktopNotifier</name>
    <message>
        <location filename="../desktop_alert.cpp" line="63"/>
        <source>Show</source>
        <extracomment>The button of a cry&apos;s desktop notification that brings the monitor forward.</extracomment>
        <translation>Zobraziť</translation>
    </message>
</context>
<context>
    <name>crivana::ui::FullscreenView</name>
    <message>
        <location filename="../fullscreen_view.cpp" line="35"/>
        <source>PIN %1 - waiting for the baby station…</source>
        <translation>PIN %1 - čakám na detskú stanicu…</translation>
    </message>
    <message>
        <location filename="../fullscreen_view.cpp" line="66"/>
        <source>Exit fullscreen</source>
        <translation>Ukončiť celú obrazovku</translation>
    </message>
    <message>
        <location filename="../fullscreen_view.cpp" line="71"/>
        <source>Parent station</source>
        <translation>Rodičovská stanica</translation>
    </message>
</context>
<context>
    <name>crivana::ui::MainWindow</name>
    <message>
        <location filename="../main_window.cpp" line="92"/>
        <source>Quit Crivana?</source>
        <translation>Ukončiť Crivanu?</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="93"/>
        <source>Watching stops for every camera: no picture, no sound, no cry alerts.</source>
        <translation>Sledovanie sa zastaví pre všetky kamery: žiadny obraz, zvuk ani upozornenia na plač.</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="94"/>
        <source>Quit</source>
        <translation>Ukončiť</translation>
    </message>
    <message>
        <location filename="../main_window.cpp" line="94"/>
        <source>Keep watching</source>
        <translation>Sledovať ďalej</translation>
    </message>
</context>
<context>
    <name>crivana::ui::MiniMonitor</name>
    <message>
        <location filename="../mini_monitor.cpp" line="32"/>
        <source>Double-click for the full window (Ctrl+M)</source>
        <translation>Dvojklikom späť na celé okno (Ctrl+M)</translation>
    </message>
    <message>
        <location filename="../mini_monitor.cpp" line="77"/>
        <source>Connection lost</source>
        <translation>Spojenie stratené</translation>
    </message>
</context>
<context>
    <name>crivana::ui::NightChart</name>
    <message>
        <location filename="../night_chart.cpp" line="80"/>
        <source>clip</source>
        <translation>klip</translation>
    </message>
</context>
<context>
    <name>crivana::ui::NightView</name>
    <message>
        <location filename="../night_view.cpp" line="66"/>
        <source>Connected</source>
        <translation>Pripojené</translation>
    </message>
    <message>
        <location filename="../night_view.cpp" line="66"/>
        <source>Connection lost</source>
        <translation>Spojenie stratené</translation>
    </message>
</context>
<context>
    <name>crivana::ui::PairingScreen</name>
    <message>
        <location filename="../pairing_screen.cpp" line="70"/>
        <location filename="../pairing_screen.cpp" line="210"/>
        <source>Start baby station</source>
        <translation>Spustiť detskú stanicu</translation>
    </message>
    <message>
        <location filename="../pairing_screen.cpp" line="71"/>
        <source>Add another camera</source>
        <translation>Pridať ďalšiu kameru</translation>
    </message>
    <message>
        <location filename="../pairing_screen.cpp" line="72"/>
        <source>Connect with PIN</source>
        <translation>Pripojenie PIN-om</translation>
    </message>
    <message>
        <location filename="../pairing_screen.cpp" line="86"/>
        <source>This phone stays near the baby. After you start, you’ll get a 6-digit PIN. Parents enter that PIN on their phones to watch.</source>
        <translation>Tento telefón ostane pri dieťati. Po spustení dostanete 6-miestny PIN. Rodičia ho zadajú na svojich telefónoch a uvidia kameru.</translation>
    </message>
    <message>
        <location filename="../pairing_screen.cpp" line="88"/>
        <source>Type the 6-digit PIN shown on the baby station. Extra cameras can be added later.</source>
        <translation>Zadajte 6-miestny PIN z detskej stanice. Ďalšie kamery pridáte neskôr.</translation>
    </message>
    <message>
        <location filename="../pairing_screen.cpp" line="93"/>
        <source>The PIN will appear on the next screen. Share it with whoever should watch.</source>
        <translation>PIN sa zobrazí na ďalšej obrazovke. Zdieľajte ho s tými, kto má sledovať.</translation>
    </message>
    <message>
        <location filename="../pairing_screen.cpp" line="107"/>
        <source>PIN</source>
        <translation>PIN</translation>
    </message>
    <message>
        <location filename="../pairing_screen.cpp" line="110"/>
        <location filename="../pairing_screen.cpp" line="117"/>
        <source>Camera name (optional)</source>
        <translation>Názov kamery (voliteľné)</translation>
    </message>
    <message>
        <location filename="../pairing_screen.cpp" line="116"/>
        <source>Nursery / crib</source>
        <translation>Izba / postieľka</translation>
    </message>
    <message>
        <location filename="../pairing_screen.cpp" line="210"/>
        <source>Add camera</source>
        <translation>Pridať kameru</translation>
    </message>
    <message>
        <location filename="../pairing_screen.cpp" line="210"/>
        <source>Connect</source>
        <translation>Pripojiť sa</translation>
    </message>
    <message>
        <location filename="../pairing_screen.cpp" line="266"/>
        <source>PIN must be 6 digits.</source>
        <translation>PIN musí mať 6 číslic.</translation>
    </message>
    <message>
        <location filename="../pairing_screen.cpp" line="261"/>
        <source>This camera is already connected. Enter a different PIN for another baby station.</source>
        <translation>Táto kamera je už pripojená. Pre ďalšiu detskú stanicu zadajte iný PIN.</translation>
    </message>
    <message>
        <location filename="../pairing_screen.cpp" line="176"/>
        <location filename="../pairing_screen.cpp" line="233"/>
        <location filename="../pairing_screen.cpp" line="259"/>
        <source>Couldn’t start the connection. Check the internet and try again.</source>
        <translation>Nepodarilo sa spustiť spojenie. Skontrolujte internet a skúste znova.</translation>
    </message>
    <message>
        <location filename="../pairing_screen.cpp" line="77"/>
        <source>Settings</source>
        <translation>Nastavenia</translation>
    </message>
    <message>
        <location filename="../pairing_screen.cpp" line="169"/>
        <source>No connection to the server. Trying again in %1 s…</source>
        <translation>Bez spojenia so serverom. Skúšam znova o %1 s…</translation>
    </message>
    <message>
        <location filename="../pairing_screen.cpp" line="171"/>
        <source>Trying again…</source>
        <translation>Skúšam znova…</translation>
    </message>
    <message>
        <location filename="../pairing_screen.cpp" line="181"/>
        <source>Try again now</source>
        <translation>Skúsiť hneď</translation>
    </message>
    <message>
        <location filename="../pairing_screen.cpp" line="277"/>
        <source>No baby station answered on PIN %1. Check the number on the baby station.</source>
        <translation>Na PIN %1 neodpovedala žiadna detská stanica. Skontrolujte číslo na detskej stanici.</translation>
    </message>
</context>
<context>
    <name>crivana::ui::ParentMonitorScreen</name>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="167"/>
        <source>The controls act on this camera (a click on a picture chooses another)</source>
        <translation>Ovládanie riadi túto kameru (kliknutie na obraz vyberie inú)</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="313"/>
        <source>Controls for %1</source>
        <translation>Ovládanie kamery %1</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="73"/>
        <source>Parent station</source>
        <translation>Rodičovská stanica</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="77"/>
        <source>Night diary (Ctrl+D)</source>
        <translation>Denník noci (Ctrl+D)</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="82"/>
        <source>Night view (N)</source>
        <translation>Nočný režim (N)</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="87"/>
        <source>Mini monitor (Ctrl+M)</source>
        <translation>Mini monitor (Ctrl+M)</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="91"/>
        <source>Add camera</source>
        <translation>Pridať kameru</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="104"/>
        <location filename="../parent_monitor_screen.cpp" line="105"/>
        <location filename="../parent_monitor_screen.cpp" line="354"/>
        <source>Hang up</source>
        <translation>Zavesiť</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="142"/>
        <source>No camera</source>
        <translation>Žiadna kamera</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="632"/>
        <source>Connection lost</source>
        <translation>Spojenie stratené</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="470"/>
        <source>PIN %1 - waiting for the baby station…</source>
        <translation>PIN %1 - čakám na detskú stanicu…</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="96"/>
        <source>Settings</source>
        <translation>Nastavenia</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="353"/>
        <source>Hang up every camera?</source>
        <translation>Zavesiť všetky kamery?</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="354"/>
        <source>Pictures, sound and cry alerts stop until you connect again.</source>
        <translation>Obraz, zvuk aj upozornenia na plač sa zastavia, kým sa znova nepripojíte.</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="355"/>
        <location filename="../parent_monitor_screen.cpp" line="443"/>
        <source>Keep watching</source>
        <translation>Sledovať ďalej</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="440"/>
        <source>Remove %1?</source>
        <translation>Odstrániť kameru %1?</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="441"/>
        <source>Its picture, sound and cry alerts stop on this computer. To watch it again, connect with its PIN.</source>
        <translation>Jej obraz, zvuk aj upozornenia na plač sa na tomto počítači zastavia. Ak ju chcete znova sledovať, pripojte sa jej PIN-om.</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="443"/>
        <source>Remove</source>
        <translation>Odstrániť</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="562"/>
        <source>Talking to %1 - release to stop</source>
        <translation>Hovoríte do kamery %1 - pustite a prestanete</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="564"/>
        <source>%1 is not connected - nobody hears you</source>
        <translation>Kamera %1 nie je pripojená - nikto vás nepočuje</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="568"/>
        <source>Opening the microphone to %1…</source>
        <translation>Otváram mikrofón do kamery %1…</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="566"/>
        <source>No microphone could be opened - %1 cannot hear you</source>
        <translation>Mikrofón sa nepodarilo otvoriť - kamera %1 vás nepočuje</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="570"/>
        <source>Hold Space or the button to talk</source>
        <translation>Podržte medzerník alebo tlačidlo a hovorte</translation>
    </message>
    <message>
        <location filename="../parent_monitor_screen.cpp" line="392"/>
        <source>Alarm silenced. It sounds again when a link is lost anew.</source>
        <translation>Alarm je stlmený. Znova zaznie, keď sa spojenie opäť stratí.</translation>
    </message>
</context>
<context>
    <name>crivana::ui::RecordControl</name>
    <message>
        <location filename="../record_control.cpp" line="185"/>
        <source>Recording is already running on another device</source>
        <translation>Nahrávanie už beží na inom zariadení</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="333"/>
        <location filename="../record_control.cpp" line="386"/>
        <source>Recording on another device; stop it there</source>
        <translation>Nahráva sa na inom zariadení; zastavte to tam</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="166"/>
        <source>waiting for the picture</source>
        <translation>čaká sa na obraz</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="168"/>
        <source>on another device</source>
        <translation>na inom zariadení</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="187"/>
        <location filename="../record_control.cpp" line="335"/>
        <location filename="../record_control.cpp" line="406"/>
        <source>Connect to the baby station first</source>
        <translation>Najprv pripojte detskú stanicu</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="195"/>
        <location filename="../record_control.cpp" line="197"/>
        <source>Recording failed</source>
        <translation>Nahrávanie zlyhalo</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="205"/>
        <source>Recording quality</source>
        <translation>Kvalita nahrávania</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="206"/>
        <source>Choose quality, then where to save the clips.</source>
        <translation>Vyberte kvalitu a potom, kam sa majú klipy uložiť.</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="211"/>
        <source>Low - smaller files (~360p)</source>
        <translation>Nízka - menšie súbory (~360p)</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="212"/>
        <source>Medium - balanced (~540p)</source>
        <translation>Stredná - vyvážená (~540p)</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="213"/>
        <source>High - best quality (~720p)</source>
        <translation>Vysoká - najlepšia kvalita (~720p)</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="226"/>
        <source>Save recording to</source>
        <translation>Uložiť nahrávanie do</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="227"/>
        <source>Only one recording can run at a time per baby station.</source>
        <translation>Naraz môže bežať len jedno nahrávanie na detskú stanicu.</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="229"/>
        <source>Baby station</source>
        <translation>Detská stanica</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="235"/>
        <source>This computer</source>
        <translation>Tento počítač</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="236"/>
        <source>You choose where to save on this computer. Keep this app open while recording.</source>
        <translation>Vy sami zvolíte priečinok na tomto počítači. Počas nahrávania nechajte appku otvorenú.</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="248"/>
        <source>Cameras to record</source>
        <translation>Kamery na nahrávanie</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="249"/>
        <source>Select every camera you want to record. Each selected camera saves clips on that baby device (or on this computer if you choose local save).</source>
        <translation>Označte každú kameru, ktorú chcete nahrávať. Každá označená kamera ukladá klipy na svojom detskom zariadení (alebo na tomto počítači pri lokálnom uložení).</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="254"/>
        <source>Select at least one camera</source>
        <translation>Vyberte aspoň jednu kameru</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="257"/>
        <source>Start recording</source>
        <translation>Spustiť nahrávanie</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="332"/>
        <source>Stop recording</source>
        <translation>Zastaviť nahrávanie</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="334"/>
        <source>Record</source>
        <translation>Nahrať</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="131"/>
        <source>Choose a folder for the recordings</source>
        <translation>Vyberte priečinok pre nahrávky</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="230"/>
        <source>Saved on the baby station itself (a phone’s gallery, a computer’s videos folder, in Crivana). Keeps going if you disconnect.</source>
        <translation>Uloží sa priamo na detskej stanici (v telefóne do galérie, v počítači do priečinka s videami, do Crivana). Beží aj po odpojení.</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="139"/>
        <source>Choose</source>
        <translation>Vybrať</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="520"/>
        <source>Saved on the baby station, in %1</source>
        <translation>Uložené na detskej stanici, v priečinku %1</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="521"/>
        <source>Saved on the baby station</source>
        <translation>Uložené na detskej stanici</translation>
    </message>
    <message>
        <location filename="../record_control.cpp" line="112"/>
        <source>No file manager is available to show it. The recording is in %1</source>
        <translation>Nie je tu žiadny správca súborov, ktorý by ju ukázal. Nahrávka je v priečinku %1</translation>
    </message>
</context>
<context>
    <name>crivana::ui::RoleSelectionScreen</name>
    <message>
        <location filename="../role_selection_screen.cpp" line="31"/>
        <source>Settings</source>
        <translation>Nastavenia</translation>
    </message>
    <message>
        <location filename="../role_selection_screen.cpp" line="44"/>
        <source>Free parent viewer - connect with the PIN from the baby station</source>
        <translation>Bezplatný parent viewer - pripojte sa PIN-om z detskej stanice</translation>
    </message>
    <message>
        <location filename="../role_selection_screen.cpp" line="53"/>
        <location filename="../role_selection_screen.cpp" line="63"/>
        <source>Connect to baby station</source>
        <translation>Pripojiť k detskej stanici</translation>
    </message>
    <message>
        <location filename="../role_selection_screen.cpp" line="65"/>
        <source>Enter the PIN and watch live video on this computer</source>
        <translation>Zadajte PIN a sledujte živé video na tomto počítači</translation>
    </message>
    <message>
        <location filename="../role_selection_screen.cpp" line="79"/>
        <source>Free desktop viewer</source>
        <translation>Bezplatný desktop viewer</translation>
    </message>
    <message>
        <location filename="../role_selection_screen.cpp" line="80"/>
        <source>Free desktop viewer - %1</source>
        <translation>Bezplatný desktop viewer - %1</translation>
    </message>
</context>
<context>
    <name>crivana::ui::ScreenModeSheet</name>
    <message>
        <location filename="../screen_mode_sheet.cpp" line="27"/>
        <source>Baby phone screen</source>
        <translation>Obrazovka detského telefónu</translation>
    </message>
    <message>
        <location filename="../screen_mode_sheet.cpp" line="31"/>
        <source>Soft glow via the baby phone screen - best with the front camera facing the room.</source>
        <translation>Jemné svetlo cez obrazovku detského telefónu - najlepšie s prednou kamerou smerom do izby.</translation>
    </message>
    <message>
        <location filename="../screen_mode_sheet.cpp" line="44"/>
        <source>Show camera</source>
        <translation>Zobraziť kameru</translation>
    </message>
    <message>
        <location filename="../screen_mode_sheet.cpp" line="45"/>
        <source>Dark screen</source>
        <translation>Tmavá obrazovka</translation>
    </message>
    <message>
        <location filename="../screen_mode_sheet.cpp" line="46"/>
        <source>Night light</source>
        <translation>Nočné svetlo</translation>
    </message>
</context>
<context>
    <name>crivana::ui::SettingsScreen</name>
    <message>
        <location filename="../settings_screen.cpp" line="103"/>
        <source>One cry: loud parts closer than</source>
        <translation>Jeden plač: hlasné úseky bližšie ako</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="109"/>
        <source>Never joined</source>
        <translation>Nikdy nespájať</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="110"/>
        <source>30 s</source>
        <translation>30 s</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="111"/>
        <source>1 min</source>
        <translation>1 min</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="112"/>
        <source>2 min</source>
        <translation>2 min</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="113"/>
        <source>5 min</source>
        <translation>5 min</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="117"/>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="125"/>
        <source>They are one entry in the night diary and one alert on the monitor</source>
        <translation>V nočnom denníku sú jedným záznamom a na monitore jedným upozornením</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="76"/>
        <location filename="../settings_screen.cpp" line="326"/>
        <source>Could not save the settings; the change holds until the program ends.</source>
        <translation>Nastavenia sa nepodarilo uložiť; zmena platí len do ukončenia programu.</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="46"/>
        <source>Settings</source>
        <translation>Nastavenia</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="86"/>
        <source>Monitoring</source>
        <translation>Monitorovanie</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="87"/>
        <source>Keep screen on while monitoring</source>
        <translation>Nechať obrazovku zapnutú pri monitorovaní</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="88"/>
        <source>Prevents the display from sleeping during a session</source>
        <translation>Zabraňuje spánku displeja počas relácie</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="94"/>
        <source>Cry alerts</source>
        <translation>Upozornenia na plač</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="94"/>
        <source>Show an alert banner when loud sound is detected</source>
        <translation>Zobraziť banner pri detekcii hlasného zvuku</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="130"/>
        <source>Sound only when loud</source>
        <translation>Zvuk len keď je hlasný</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="131"/>
        <source>The baby&apos;s sound plays only while it is louder than the mark on the meter, and for 3 s after</source>
        <translation>Zvuk dieťaťa sa prehráva len vtedy, keď je hlasnejší ako značka na ukazovateli, a ešte 3 s potom</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="140"/>
        <source>Keep watching when the window is closed</source>
        <translation>Sledovať aj po zatvorení okna</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="141"/>
        <source>Closing the window leaves Crivana in the tray; quit from its menu or with Ctrl+Q</source>
        <translation>Zatvorené okno nechá Crivanu v oznamovacej oblasti; ukončíte ju z jej ponuky alebo klávesmi Ctrl+Q</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="149"/>
        <source>Video quality</source>
        <translation>Kvalita videa</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="151"/>
        <source>Baby station: camera quality. Parent: how much data to use (Low saves mobile data).</source>
        <translation>Detská stanica: kvalita kamery. Rodič: spotreba dát (Nízka šetrí mobilné dáta).</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="156"/>
        <source>Low</source>
        <translation>Nízka</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="157"/>
        <source>Medium</source>
        <translation>Stredná</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="158"/>
        <source>High</source>
        <translation>Vysoká</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="199"/>
        <source>About</source>
        <translation>O aplikácii</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="200"/>
        <source>Privacy Policy</source>
        <translation>Zásady ochrany súkromia</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="201"/>
        <source>Terms of Use</source>
        <translation>Podmienky používania</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="202"/>
        <source>Support</source>
        <translation>Podpora</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="220"/>
        <source>Version </source>
        <translation>Verzia </translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="335"/>
        <source>Could not open link</source>
        <translation>Odkaz sa nepodarilo otvoriť</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="183"/>
        <source>This station: %1</source>
        <translation>Táto stanica: %1</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="191"/>
        <location filename="../settings_screen.cpp" line="291"/>
        <source>Paired stations</source>
        <translation>Spárované stanice</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="233"/>
        <source>d MMM yyyy</source>
        <extracomment>A date as QDate::toString() writes it.</extracomment>
        <translation>d. M. yyyy</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="238"/>
        <source>d MMM yyyy, hh:mm</source>
        <extracomment>A date and time as QDateTime::toString() writes it.</extracomment>
        <translation>d. M. yyyy, hh:mm</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="253"/>
        <source>No paired stations yet</source>
        <translation>Zatiaľ žiadne spárované stanice</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="269"/>
        <source>Paired on %1</source>
        <translation>Spárovaná %1</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="271"/>
        <source>last seen %1</source>
        <translation>naposledy videná %1</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="276"/>
        <location filename="../settings_screen.cpp" line="298"/>
        <source>Remove</source>
        <translation>Odstrániť</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="278"/>
        <source>Remove %1</source>
        <translation>Odstrániť %1</translation>
    </message>
    <message>
        <location filename="../settings_screen.cpp" line="292"/>
        <source>Remove %1? It will have to pair again.</source>
        <translation>Odstrániť %1? Bude sa musieť znova spárovať.</translation>
    </message>
</context>
<context>
    <name>crivana::ui::ShortcutList</name>
    <message>
        <location filename="../shortcut_list.cpp" line="16"/>
        <source>Space (hold)</source>
        <translation>Medzerník (podržať)</translation>
    </message>
    <message>
        <location filename="../shortcut_list.cpp" line="16"/>
        <source>Talk to the baby station while held</source>
        <translation>Kým ho držíte, hovoríte do detskej stanice</translation>
    </message>
    <message>
        <location filename="../shortcut_list.cpp" line="17"/>
        <source>Mute or unmute every camera</source>
        <translation>Stlmiť alebo zapnúť zvuk všetkých kamier</translation>
    </message>
    <message>
        <location filename="../shortcut_list.cpp" line="18"/>
        <source>Night view</source>
        <translation>Nočný režim</translation>
    </message>
    <message>
        <location filename="../shortcut_list.cpp" line="19"/>
        <source>Night diary</source>
        <translation>Denník noci</translation>
    </message>
    <message>
        <location filename="../shortcut_list.cpp" line="20"/>
        <source>Mini monitor</source>
        <translation>Mini monitor</translation>
    </message>
    <message>
        <location filename="../shortcut_list.cpp" line="21"/>
        <source>Full screen</source>
        <translation>Celá obrazovka</translation>
    </message>
    <message>
        <location filename="../shortcut_list.cpp" line="22"/>
        <source>Esc</source>
        <translation>Esc</translation>
    </message>
    <message>
        <location filename="../shortcut_list.cpp" line="22"/>
        <source>Close a sheet, leave full screen or go back</source>
        <translation>Zatvoriť panel, opustiť celú obrazovku alebo ísť späť</translation>
    </message>
    <message>
        <location filename="../shortcut_list.cpp" line="23"/>
        <source>Alt+Left</source>
        <translation>Alt+šípka doľava</translation>
    </message>
    <message>
        <location filename="../shortcut_list.cpp" line="23"/>
        <source>Go back</source>
        <translation>Späť</translation>
    </message>
    <message>
        <location filename="../shortcut_list.cpp" line="24"/>
        <source>Enter</source>
        <translation>Enter</translation>
    </message>
    <message>
        <location filename="../shortcut_list.cpp" line="24"/>
        <source>Press the focused button</source>
        <translation>Stlačiť označené tlačidlo</translation>
    </message>
    <message>
        <location filename="../shortcut_list.cpp" line="25"/>
        <source>Tab, Shift+Tab</source>
        <translation>Tab, Shift+Tab</translation>
    </message>
    <message>
        <location filename="../shortcut_list.cpp" line="25"/>
        <source>Move between the controls</source>
        <translation>Presun medzi ovládacími prvkami</translation>
    </message>
    <message>
        <location filename="../shortcut_list.cpp" line="26"/>
        <source>Quit</source>
        <translation>Ukončiť</translation>
    </message>
    <message>
        <location filename="../shortcut_list.cpp" line="27"/>
        <source>This list</source>
        <translation>Tento zoznam</translation>
    </message>
    <message>
        <location filename="../shortcut_list.cpp" line="35"/>
        <location filename="../shortcut_list.cpp" line="38"/>
        <source>Keyboard shortcuts</source>
        <translation>Klávesové skratky</translation>
    </message>
    <message>
        <location filename="../shortcut_list.cpp" line="56"/>
        <source>Close</source>
        <translation>Zavrieť</translation>
    </message>
</context>
<context>
    <name>crivana::ui::SleepTimelineSheet</name>
    <message>
        <location filename="../diary_sheet.cpp" line="31"/>
        <source>Connected</source>
        <translation>Pripojené</translation>
    </message>
    <message>
        <location filename="../diary_sheet.cpp" line="33"/>
        <source>Disconnected</source>
        <translation>Odpojené</translation>
    </message>
    <message>
        <location filename="../diary_sheet.cpp" line="35"/>
        <source>Cry / loud sound</source>
        <translation>Plač / hlasitý zvuk</translation>
    </message>
    <message>
        <location filename="../diary_sheet.cpp" line="37"/>
        <source>Quiet after cry</source>
        <translation>Ticho po plači</translation>
    </message>
    <message>
        <location filename="../diary_sheet.cpp" line="39"/>
        <source>Quiet (sleeping?)</source>
        <translation>Ticho (spánok?)</translation>
    </message>
    <message>
        <location filename="../diary_sheet.cpp" line="41"/>
        <source>Activity</source>
        <translation>Aktivita</translation>
    </message>
    <message>
        <location filename="../diary_sheet.cpp" line="43"/>
        <source>Connection lost</source>
        <translation>Spojenie stratené</translation>
    </message>
    <message>
        <location filename="../diary_sheet.cpp" line="45"/>
        <source>Connection restored</source>
        <translation>Spojenie obnovené</translation>
    </message>
    <message>
        <location filename="../diary_sheet.cpp" line="47"/>
        <source>Started watching</source>
        <translation>Začal sledovať</translation>
    </message>
    <message>
        <location filename="../diary_sheet.cpp" line="49"/>
        <source>Stopped watching</source>
        <translation>Prestal sledovať</translation>
    </message>
    <message>
        <location filename="../diary_sheet.cpp" line="51"/>
        <source>A station that is not paired tried to connect</source>
        <translation>Nespárovaná stanica sa pokúsila pripojiť</translation>
    </message>
    <message>
        <location filename="../diary_sheet.cpp" line="78"/>
        <source>Night diary</source>
        <translation>Denník noci</translation>
    </message>
    <message>
        <location filename="../diary_sheet.cpp" line="79"/>
        <location filename="../diary_sheet.cpp" line="87"/>
        <source>Clear</source>
        <translation>Vymazať</translation>
    </message>
    <message>
        <location filename="../diary_sheet.cpp" line="86"/>
        <source>Clear the night diary?</source>
        <translation>Vymazať denník noci?</translation>
    </message>
    <message>
        <location filename="../diary_sheet.cpp" line="87"/>
        <source>Every entry of the night diary is deleted. This cannot be undone.</source>
        <translation>Všetky záznamy denníka noci sa vymažú. Nedá sa to vrátiť späť.</translation>
    </message>
    <message>
        <location filename="../diary_sheet.cpp" line="88"/>
        <source>Keep the diary</source>
        <translation>Ponechať denník</translation>
    </message>
    <message>
        <location filename="../diary_sheet.cpp" line="191"/>
        <source>No events yet</source>
        <translation>Zatiaľ žiadne udalosti</translation>
    </message>
    <message>
        <location filename="../diary_sheet.cpp" line="134"/>
        <source>PIN </source>
        <translation>PIN </translation>
    </message>
</context>
<context>
    <name>crivana::ui::SoundMeter</name>
    <message>
        <location filename="../monitor_views.cpp" line="109"/>
        <source>Sound level</source>
        <translation>Hlasitosť zvuku</translation>
    </message>
</context>
<context>
    <name>crivana::ui::SoundOutput</name>
    <message>
        <location filename="../sound_output.cpp" line="43"/>
        <source>No sound output: alarms cannot be heard</source>
        <translation>Žiadny zvukový výstup: alarm nebude počuť</translation>
    </message>
</context>
<context>
    <name>crivana::ui::TrayStatus</name>
    <message>
        <location filename="../tray_status.cpp" line="64"/>
        <location filename="../tray_status.cpp" line="110"/>
        <source>Hide window</source>
        <translation>Skryť okno</translation>
    </message>
    <message>
        <location filename="../tray_status.cpp" line="67"/>
        <source>Mute sound</source>
        <translation>Stlmiť zvuk</translation>
    </message>
    <message>
        <location filename="../tray_status.cpp" line="71"/>
        <source>Night view</source>
        <translation>Nočný režim</translation>
    </message>
    <message>
        <location filename="../tray_status.cpp" line="75"/>
        <source>Quit</source>
        <translation>Ukončiť</translation>
    </message>
    <message>
        <location filename="../tray_status.cpp" line="110"/>
        <source>Show window</source>
        <translation>Zobraziť okno</translation>
    </message>
    <message>
        <location filename="../tray_status.cpp" line="117"/>
        <source>No camera</source>
        <translation>Žiadna kamera</translation>
    </message>
    <message>
        <location filename="../tray_status.cpp" line="117"/>
        <source>Waiting for baby station</source>
        <translation>Čaká na detskú stanicu</translation>
    </message>
    <message>
        <location filename="../tray_status.cpp" line="120"/>
        <source>Connected</source>
        <translation>Pripojené</translation>
    </message>
    <message>
        <location filename="../tray_status.cpp" line="123"/>
        <source>Connection lost: %1</source>
        <translation>Spojenie stratené: %1</translation>
    </message>
</context>
<context>
    <name>crivana::ui::TrustTexts</name>
    <message>
        <location filename="../trust_texts.cpp" line="17"/>
        <source>Check that the baby station shows %1</source>
        <translation>Skontrolujte, či detská stanica zobrazuje %1</translation>
    </message>
    <message>
        <location filename="../trust_texts.cpp" line="21"/>
        <source>Waiting for the baby station to allow this station…</source>
        <translation>Čaká sa, kým detská stanica povolí túto stanicu…</translation>
    </message>
    <message>
        <location filename="../trust_texts.cpp" line="26"/>
        <source>The baby station did not allow this station.</source>
        <translation>Detská stanica túto stanicu nepovolila.</translation>
    </message>
    <message>
        <location filename="../trust_texts.cpp" line="28"/>
        <source>This station was removed on the baby station.</source>
        <translation>Táto stanica bola na detskej stanici odstránená.</translation>
    </message>
    <message>
        <location filename="../trust_texts.cpp" line="29"/>
        <source>This baby station is not accepting new parents. Press &apos;Add a parent&apos; on the baby station, then try again.</source>
        <translation>Táto detská stanica neprijíma nových rodičov. Na detskej stanici stlačte „Pridať rodiča“ a skúste to znova.</translation>
    </message>
    <message>
        <location filename="../trust_texts.cpp" line="35"/>
        <source>Could not verify the baby station. It may not be yours.</source>
        <translation>Detskú stanicu sa nepodarilo overiť. Možno nie je vaša.</translation>
    </message>
    <message>
        <location filename="../trust_texts.cpp" line="39"/>
        <source>Baby station not verified</source>
        <translation>Detská stanica neoverená</translation>
    </message>
    <message>
        <location filename="../trust_texts.cpp" line="43"/>
        <source>A station that is not paired tried to connect to %1, %2</source>
        <translation>Nespárovaná stanica sa pokúsila pripojiť ku kamere %1, %2</translation>
    </message>
</context>
</TS>
