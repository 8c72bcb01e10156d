<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en_US">
<context>
    <name>ArrangedFilesModel</name>
    <message>
        <source>Download the file</source>
        <translation>Descargar el archivo</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Tipo</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Carpeta</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Tamaño</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>Modificado</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Categoría</translation>
    </message>
    <message>
        <source>Book</source>
        <translation>Libro</translation>
    </message>
    <message>
        <source>Chapter</source>
        <translation>Capítulo</translation>
    </message>
    <message>
        <source>Verse</source>
        <translation>Versículo</translation>
    </message>
    <message>
        <source>Published</source>
        <translation>Publicado</translation>
    </message>
    <message>
        <source>Song</source>
        <translation>Canción</translation>
    </message>
    <message>
        <source>Why the file could not be downloaded in this update</source>
        <translation>Por qué no se pudo descargar el archivo en esta actualización</translation>
    </message>
    <message>
        <source>Problem</source>
        <translation>Problema</translation>
    </message>
    <message>
        <source>Not downloaded: %1</source>
        <translation>No descargado: %1</translation>
    </message>
</context>
<context>
    <name>CliOptions</name>
    <message>
        <source>Brings the media library up to date: checks in with the distribution server, fetches the
databases when they are out of date, downloads what is missing or not current, removes what
the databases no longer list, and checks again.</source>
        <translation>Actualiza la biblioteca multimedia: se registra en el servidor de distribución, obtiene las
bases de datos cuando están desactualizadas, descarga lo que falta o no está al día, elimina lo
que las bases de datos ya no incluyen y vuelve a comprobar.</translation>
    </message>
    <message>
        <source>Exit status: 0 up to date; 1 not up to date (the reason is on standard error);
2 wrong usage or configuration; 3 the distribution server does not answer;
4 --check-only found work to do; 5 the media server cannot be reached;
6 the media server denied the credential; 7 distribution is on hold; 8 inconsistent database set;
130 after SIGINT, 143 after SIGTERM.</source>
        <translation>Estado de salida: 0 al día; 1 no está al día (el motivo aparece en la salida de error estándar);
2 uso o configuración incorrectos; 3 el servidor de distribución no responde;
4 --check-only encontró trabajo pendiente; 5 no se puede acceder al servidor multimedia;
6 el servidor multimedia rechazó las credenciales; 7 la distribución está en pausa; 8 conjunto de bases de datos incoherente;
130 tras SIGINT, 143 tras SIGTERM.</translation>
    </message>
    <message>
        <source>Show this help.</source>
        <translation>Muestra esta ayuda.</translation>
    </message>
    <message>
        <source>Show the version.</source>
        <translation>Muestra la versión.</translation>
    </message>
    <message>
        <source>Deployment settings file (default $ZELVO_CONFIG, else /etc/zelvo/zelvo.conf).</source>
        <translation>Archivo de ajustes de implantación (predeterminado $ZELVO_CONFIG; si no, /etc/zelvo/zelvo.conf).</translation>
    </message>
    <message>
        <source>Stop after the check and print what would be downloaded and removed.</source>
        <translation>Se detiene tras la comprobación y muestra lo que se descargaría y eliminaría.</translation>
    </message>
    <message>
        <source>Give up when nothing has moved for this long (default 300).</source>
        <translation>Abandona cuando nada ha avanzado durante este tiempo (predeterminado 300).</translation>
    </message>
    <message>
        <source>End the run after this long, however much moves (default timing/maxTime; 0: no limit).</source>
        <translation>Termina la ejecución tras este tiempo, avance lo que avance (predeterminado timing/maxTime; 0: sin límite).</translation>
    </message>
    <message>
        <source>Set and save the library&apos;s base directory.</source>
        <translation>Establece y guarda el directorio base de la biblioteca.</translation>
    </message>
    <message>
        <source>Set and save the system type: KH, AH, DC or Personal.</source>
        <translation>Establece y guarda el tipo de sistema: KH, AH, DC o Personal.</translation>
    </message>
    <message>
        <source>Set and save the sign language (e.g. ASL).</source>
        <translation>Establece y guarda la lengua de signos (p. ej., ASL).</translation>
    </message>
    <message>
        <source>Download at most RATE bytes a second, all files together (k, M, G: powers of 1024, as in 500k or 2M; 0: no limit). Overrides transfers/maxRate.</source>
        <translation>Descarga como máximo RATE bytes por segundo, todos los archivos juntos (k, M, G: potencias de 1024, como 500k o 2M; 0: sin límite). Prevalece sobre transfers/maxRate.</translation>
    </message>
    <message>
        <source>Ask this hall mirror first for every file (http://HOST[:PORT]/). Overrides mediaServer/mirror.</source>
        <translation>Pide primero cada archivo a esta réplica del salón (http://HOST[:PORT]/). Prevalece sobre mediaServer/mirror.</translation>
    </message>
    <message>
        <source>Print only errors and the result.</source>
        <translation>Muestra solo los errores y el resultado.</translation>
    </message>
    <message>
        <source>Also mirror the log to standard error.</source>
        <translation>Copia también el registro en la salida de error estándar.</translation>
    </message>
    <message>
        <source>Print how the last update ended and what the last check found; exit 0 only when the last update left the library up to date.</source>
        <translation>Muestra cómo terminó la última actualización y qué encontró la última comprobación; sale con 0 solo si la última actualización dejó la biblioteca al día.</translation>
    </message>
    <message>
        <source>With --status: print the record as JSON.</source>
        <translation>Con --status: muestra el registro en JSON.</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>argumento inesperado «%1»</translation>
    </message>
    <message>
        <source>--config needs a file</source>
        <translation>--config necesita un archivo</translation>
    </message>
    <message>
        <source>--timeout needs a number of seconds above 0, not &apos;%1&apos;</source>
        <translation>--timeout necesita un número de segundos mayor que 0, no «%1»</translation>
    </message>
    <message>
        <source>--max-time needs a number of seconds (0: no limit), not &apos;%1&apos;</source>
        <translation>--max-time necesita un número de segundos (0: sin límite), no «%1»</translation>
    </message>
    <message>
        <source>--limit-rate needs bytes a second such as 500k or 2M, not &apos;%1&apos;</source>
        <translation>--limit-rate necesita bytes por segundo, como 500k o 2M, no «%1»</translation>
    </message>
    <message>
        <source>--mirror needs an http:// or https:// URL with a host and no credential, not &apos;%1&apos;</source>
        <translation>--mirror necesita una URL http:// o https:// con un host y sin credenciales, no «%1»</translation>
    </message>
    <message>
        <source>--base-dir needs a directory</source>
        <translation>--base-dir necesita un directorio</translation>
    </message>
    <message>
        <source>--system-type must be KH, AH, DC or Personal, not &apos;%1&apos;</source>
        <translation>--system-type debe ser KH, AH, DC o Personal, no «%1»</translation>
    </message>
    <message>
        <source>--language needs an abbreviation such as ASL, not &apos;%1&apos;</source>
        <translation>--language necesita una abreviatura como ASL, no «%1»</translation>
    </message>
    <message>
        <source>--json goes with --status</source>
        <translation>--json va con --status</translation>
    </message>
    <message>
        <source>--status only reads the last update&apos;s record</source>
        <translation>--status solo lee el registro de la última actualización</translation>
    </message>
    <message>
        <source>--quiet and --verbose exclude each other</source>
        <translation>--quiet y --verbose se excluyen mutuamente</translation>
    </message>
    <message>
        <source>How the library&apos;s files are made: &quot;service&quot; (through the running helper, for an account that is not root) or &quot;inprocess&quot; (default). Overrides helper/mode.</source>
        <translation>Cómo se crean los archivos de la biblioteca: «service» (a través del servicio auxiliar en ejecución, para una cuenta que no es root) o «inprocess» (predeterminado). Prevalece sobre helper/mode.</translation>
    </message>
    <message>
        <source>--helper must be service or inprocess, not &apos;%1&apos;</source>
        <translation>--helper debe ser service o inprocess, no «%1»</translation>
    </message>
</context>
<context>
    <name>DatabasesMgr</name>
    <message>
        <source>Downloading databases...</source>
        <translation>Descargando bases de datos...</translation>
    </message>
</context>
<context>
    <name>DeploymentSettings</name>
    <message>
        <source>Some deployment settings were ignored</source>
        <translation>Se han omitido algunos ajustes de implantación</translation>
    </message>
</context>
<context>
    <name>Downloader</name>
    <message>
        <source>The media server refused this installation&apos;s password. Ask the administrator to check %1.</source>
        <translation>El servidor multimedia rechazó la contraseña de esta instalación. Pida al administrador que revise %1.</translation>
    </message>
    <message>
        <source>The hall mirror refused this installation&apos;s password. Ask the administrator to check %1.</source>
        <translation>La réplica del salón rechazó la contraseña de esta instalación. Pida al administrador que revise %1.</translation>
    </message>
    <message>
        <source>Download failed even after retries, try again later</source>
        <translation>La descarga falló incluso tras varios reintentos; inténtelo más tarde</translation>
    </message>
</context>
<context>
    <name>FileSize</name>
    <message numerus="yes">
        <source>%n bytes</source>
        <translation>
            <numerusform>%n byte</numerusform>
            <numerusform>%n bytes</numerusform>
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
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>Error en la descarga</translation>
    </message>
</context>
<context>
    <name>LastUpdateRep</name>
    <message>
        <source>up to date</source>
        <translation>al día</translation>
    </message>
    <message>
        <source>failed downloads</source>
        <translation>descargas fallidas</translation>
    </message>
    <message>
        <source>work left undone</source>
        <translation>trabajo pendiente</translation>
    </message>
    <message>
        <source>not enough free space</source>
        <translation>espacio libre insuficiente</translation>
    </message>
    <message>
        <source>on hold</source>
        <translation>en pausa</translation>
    </message>
    <message>
        <source>inconsistent database set</source>
        <translation>conjunto de bases de datos incoherente</translation>
    </message>
    <message>
        <source>databases not fetched</source>
        <translation>bases de datos no obtenidas</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>sin respuesta</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>cancelada</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>interrumpida</translation>
    </message>
    <message>
        <source>no update recorded</source>
        <translation>no hay ninguna actualización registrada</translation>
    </message>
    <message>
        <source>Last update: %1 — %2</source>
        <translation>Última actualización: %1 — %2</translation>
    </message>
    <message numerus="yes">
        <source>%Ln files to download (%1), %2 to remove</source>
        <translation>
            <numerusform>%Ln archivo por descargar (%1), %2 por eliminar</numerusform>
            <numerusform>%Ln archivos por descargar (%1), %2 por eliminar</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Last check: %1 — %2</source>
        <translation>Última comprobación: %1 — %2</translation>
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
        <translation>&amp;Archivo</translation>
    </message>
    <message>
        <source>&amp;Update</source>
        <translation>Ac&amp;tualización</translation>
    </message>
    <message>
        <source>Se&amp;ttings</source>
        <translation>&amp;Configuración</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>&amp;Ventana</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>Ay&amp;uda</translation>
    </message>
    <message>
        <source>&amp;Close Window</source>
        <translation>&amp;Cerrar ventana</translation>
    </message>
    <message>
        <source>Ctrl+W</source>
        <translation>Ctrl+W</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Salir</translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation>Ctrl+Q</translation>
    </message>
    <message>
        <source>&amp;Check for Updates</source>
        <translation>&amp;Buscar actualizaciones</translation>
    </message>
    <message>
        <source>Ctrl+R</source>
        <translation>Ctrl+R</translation>
    </message>
    <message>
        <source>&amp;Start Download</source>
        <translation>&amp;Iniciar descarga</translation>
    </message>
    <message>
        <source>Ctrl+D</source>
        <translation>Ctrl+D</translation>
    </message>
    <message>
        <source>&amp;Base Settings…</source>
        <translation>Ajustes &amp;básicos…</translation>
    </message>
    <message>
        <source>Ctrl+,</source>
        <translation>Ctrl+,</translation>
    </message>
    <message>
        <source>&amp;Media Update</source>
        <translation>Actualización &amp;multimedia</translation>
    </message>
    <message>
        <source>Ctrl+1</source>
        <translation>Ctrl+1</translation>
    </message>
    <message>
        <source>&amp;About Zelvo Media Updater</source>
        <translation>&amp;Acerca de Zelvo Media Updater</translation>
    </message>
    <message>
        <source>Zelvo Media Updater: update incomplete</source>
        <translation>Zelvo Media Updater: actualización incompleta</translation>
    </message>
    <message>
        <source>About Zelvo Media Updater</source>
        <translation>Acerca de Zelvo Media Updater</translation>
    </message>
    <message>
        <source>&lt;b&gt;Zelvo Media Updater&lt;/b&gt; %1&lt;p&gt;Keeps the congregation&apos;s library of sign-language media up to date.&lt;/p&gt;</source>
        <translation>&lt;b&gt;Zelvo Media Updater&lt;/b&gt; %1&lt;p&gt;Mantiene al día la biblioteca de contenido en lengua de signos de la congregación.&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>MediaMgr</name>
    <message>
        <source>ERROR: the database set from the media server is not usable: %1</source>
        <translation>ERROR: el conjunto de bases de datos del servidor multimedia no se puede usar: %1</translation>
    </message>
    <message>
        <source>ERROR: Downloaded inconsistent database set</source>
        <translation>ERROR: el conjunto de bases de datos descargado es incoherente</translation>
    </message>
</context>
<context>
    <name>NuvekHelperMgr</name>
    <message>
        <source>Zelvo - No Access to the Shared Library</source>
        <translation>Zelvo - Sin acceso a la biblioteca compartida</translation>
    </message>
    <message>
        <source>The account %1 may not join the group %2 that shares the media library. An administrator must run:
%3</source>
        <translation>La cuenta %1 no puede unirse al grupo %2, que comparte la biblioteca multimedia. Un administrador debe ejecutar:
%3</translation>
    </message>
    <message>
        <source>Zelvo - Library Not Shared</source>
        <translation>Zelvo - Biblioteca no compartida</translation>
    </message>
    <message>
        <source>Without the helper service the files this program writes stay %1&apos;s own (mode 0644), not the group %2&apos;s. To share the library with the group, %3.</source>
        <translation>Sin el servicio auxiliar, los archivos que escribe este programa siguen siendo de %1 (modo 0644), no del grupo %2. Para compartir la biblioteca con el grupo: %3.</translation>
    </message>
    <message>
        <source>set mode=service in the [helper] section of the deployment settings (%1) to use the helper service that runs</source>
        <translation>establezca mode=service en la sección [helper] de los ajustes de implantación (%1) para usar el servicio auxiliar en ejecución</translation>
    </message>
    <message>
        <source>an administrator installs the helper service: sudo %1 --install --member %2</source>
        <translation>un administrador debe instalar el servicio auxiliar: sudo %1 --install --member %2</translation>
    </message>
</context>
<context>
    <name>Password</name>
    <message>
        <source>Configuration Password</source>
        <translation>Contraseña de configuración</translation>
    </message>
    <message>
        <source>The base settings are protected. Enter the configuration password to change them.</source>
        <translation>Los ajustes básicos están protegidos. Introduzca la contraseña de configuración para cambiarlos.</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>&amp;Contraseña:</translation>
    </message>
</context>
<context>
    <name>Preferences</name>
    <message>
        <source>Base Settings</source>
        <translation>Ajustes básicos</translation>
    </message>
    <message>
        <source>System</source>
        <translation>Sistema</translation>
    </message>
    <message>
        <source>System &amp;type:</source>
        <translation>&amp;Tipo de sistema:</translation>
    </message>
    <message>
        <source>Personal</source>
        <translation>Personal</translation>
    </message>
    <message>
        <source>KH — meeting hall</source>
        <translation>KH — salón de reuniones</translation>
    </message>
    <message>
        <source>AH — assembly venue</source>
        <translation>AH — lugar de asambleas</translation>
    </message>
    <message>
        <source>DC — distribution centre</source>
        <translation>DC — centro de distribución</translation>
    </message>
    <message>
        <source>Sign &amp;language:</source>
        <translation>&amp;Lengua de signos:</translation>
    </message>
    <message>
        <source>&amp;Base directory:</source>
        <translation>Directorio &amp;base:</translation>
    </message>
    <message>
        <source>/srv/zelvo</source>
        <translation>/srv/zelvo</translation>
    </message>
    <message>
        <source>C&amp;hoose…</source>
        <translation>&amp;Examinar…</translation>
    </message>
    <message>
        <source>New &amp;password:</source>
        <translation>Nueva &amp;contraseña:</translation>
    </message>
    <message>
        <source>Leave empty to keep the current password</source>
        <translation>Déjelo vacío para mantener la contraseña actual</translation>
    </message>
    <message>
        <source>Identification</source>
        <translation>Identificación</translation>
    </message>
    <message>
        <source>Con&amp;gregation:</source>
        <translation>Con&amp;gregación:</translation>
    </message>
    <message>
        <source>System &amp;name:</source>
        <translation>Nombre del siste&amp;ma:</translation>
    </message>
    <message>
        <source>C&amp;ity:</source>
        <translation>C&amp;iudad:</translation>
    </message>
    <message>
        <source>State or pro&amp;vince:</source>
        <translation>Estado o pro&amp;vincia:</translation>
    </message>
    <message>
        <source>Co&amp;untry:</source>
        <translation>&amp;País:</translation>
    </message>
    <message>
        <source>Coordinator &amp;e-mail:</source>
        <translation>C&amp;orreo electrónico del coordinador:</translation>
    </message>
    <message>
        <source>N&amp;otes:</source>
        <translation>&amp;Notas:</translation>
    </message>
    <message>
        <source>Sent with the authorization request</source>
        <translation>Se envía con la solicitud de autorización</translation>
    </message>
    <message>
        <source>Saving sends an authorization request for this system to the distribution server. A new base directory or language takes effect at the next start.</source>
        <translation>Al guardar se envía una solicitud de autorización de este sistema al servidor de distribución. Un nuevo directorio base o idioma se aplica en el próximo inicio.</translation>
    </message>
    <message>
        <source>New password &amp;again:</source>
        <translation>Con&amp;firmar contraseña:</translation>
    </message>
    <message>
        <source>The same password once more</source>
        <translation>La misma contraseña otra vez</translation>
    </message>
</context>
<context>
    <name>PreferencesView</name>
    <message>
        <source>Base Directory of the Media Library</source>
        <translation>Directorio base de la biblioteca multimedia</translation>
    </message>
</context>
<context>
    <name>PreferencesWinCon</name>
    <message>
        <source>Personal</source>
        <translation>Personal</translation>
    </message>
    <message>
        <source>KH — meeting hall</source>
        <translation>KH — salón de reuniones</translation>
    </message>
    <message>
        <source>AH — assembly venue</source>
        <translation>AH — lugar de asambleas</translation>
    </message>
    <message>
        <source>DC — distribution centre</source>
        <translation>DC — centro de distribución</translation>
    </message>
    <message>
        <source>This installation still uses the factory password: choose a new one below, so that only its administrators can change these settings.</source>
        <translation>Esta instalación aún usa la contraseña de fábrica: elija una nueva abajo para que solo sus administradores puedan cambiar estos ajustes.</translation>
    </message>
    <message>
        <source>The two new passwords differ: type the same password in both fields, or leave both empty to keep the current one.</source>
        <translation>Las dos contraseñas nuevas no coinciden: escriba la misma contraseña en ambos campos o deje los dos vacíos para mantener la actual.</translation>
    </message>
</context>
<context>
    <name>Progress</name>
    <message>
        <source>Zelvo Media Updater: Progress</source>
        <translation>Zelvo Media Updater: progreso</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>QCommandLineParser</name>
    <message>
        <source>Usage: %1</source>
        <translation>Uso: %1</translation>
    </message>
    <message>
        <source>[options]</source>
        <translation>[opciones]</translation>
    </message>
    <message>
        <source>Options:</source>
        <translation>Opciones:</translation>
    </message>
    <message>
        <source>Unknown option &apos;%1&apos;.</source>
        <translation>Opción desconocida «%1».</translation>
    </message>
    <message>
        <source>Unknown options: %1.</source>
        <translation>Opciones desconocidas: %1.</translation>
    </message>
    <message>
        <source>Missing value after &apos;%1&apos;.</source>
        <translation>Falta un valor tras «%1».</translation>
    </message>
    <message>
        <source>Unexpected value after &apos;%1&apos;.</source>
        <translation>Valor inesperado tras «%1».</translation>
    </message>
</context>
<context>
    <name>SystemConfig</name>
    <message>
        <source>Zelvo - Invalid Base Directory</source>
        <translation>Zelvo - Directorio base no válido</translation>
    </message>
    <message>
        <source>The base directory is not configured: choose a full path in Base Settings.</source>
        <translation>El directorio base no está configurado: elija una ruta completa en Ajustes básicos.</translation>
    </message>
    <message>
        <source>The base directory %1 names no volume below %2.</source>
        <translation>El directorio base %1 no indica ningún volumen bajo %2.</translation>
    </message>
    <message>
        <source>The volume %1 that holds the base directory %2 is not available: connect or mount it.</source>
        <translation>El volumen %1 que contiene el directorio base %2 no está disponible: conéctelo o móntelo.</translation>
    </message>
    <message>
        <source>The base directory %1 cannot be used: %2.</source>
        <translation>El directorio base %1 no se puede usar: %2.</translation>
    </message>
</context>
<context>
    <name>TerminalProgress</name>
    <message>
        <source>%1 of %2</source>
        <translation>%1 de %2</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>quedan %1</translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation>Descargando %1</translation>
    </message>
    <message>
        <source>Downloading %1 files,</source>
        <translation>Descargando %1 archivos,</translation>
    </message>
</context>
<context>
    <name>UnattendedNotice</name>
    <message numerus="yes">
        <source>%Ln files still to download</source>
        <translation>
            <numerusform>%Ln archivo por descargar</numerusform>
            <numerusform>%Ln archivos por descargar</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln obsolete entries still to remove</source>
        <translation>
            <numerusform>%Ln entrada obsoleta por eliminar</numerusform>
            <numerusform>%Ln entradas obsoletas por eliminar</numerusform>
        </translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded: %1 and %2 more.</source>
        <translation>
            <numerusform>No se pudo descargar %Ln archivo: %1 y %2 más.</numerusform>
            <numerusform>No se pudieron descargar %Ln archivos: %1 y %2 más.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded: %1.</source>
        <translation>
            <numerusform>No se pudo descargar %Ln archivo: %1.</numerusform>
            <numerusform>No se pudieron descargar %Ln archivos: %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source> %Ln obsolete entries are still to remove.</source>
        <translation>
            <numerusform> Queda %Ln entrada obsoleta por eliminar.</numerusform>
            <numerusform> Quedan %Ln entradas obsoletas por eliminar.</numerusform>
        </translation>
    </message>
    <message>
        <source>The library is not up to date: %1.</source>
        <translation>La biblioteca no está al día: %1.</translation>
    </message>
    <message>
        <source>The download did not start for want of free space: %1.</source>
        <translation>La descarga no se inició por falta de espacio libre: %1.</translation>
    </message>
    <message>
        <source>Media distribution is on hold; nothing was downloaded.</source>
        <translation>La distribución de medios está en pausa; no se descargó nada.</translation>
    </message>
    <message>
        <source>The media server&apos;s database set is inconsistent; nothing was downloaded.</source>
        <translation>El conjunto de bases de datos del servidor multimedia es incoherente; no se descargó nada.</translation>
    </message>
    <message>
        <source>The databases could not be fetched (%1).</source>
        <translation>No se pudieron obtener las bases de datos (%1).</translation>
    </message>
    <message>
        <source>No answer: %1.</source>
        <translation>Sin respuesta: %1.</translation>
    </message>
    <message>
        <source> Left: %1.</source>
        <translation> Pendiente: %1.</translation>
    </message>
</context>
<context>
    <name>UpdateMedia</name>
    <message>
        <source>Media Update</source>
        <translation>Actualización multimedia</translation>
    </message>
    <message>
        <source>Media server:</source>
        <translation>Servidor multimedia:</translation>
    </message>
    <message>
        <source>not known yet</source>
        <translation>aún desconocido</translation>
    </message>
    <message>
        <source>Files to &amp;download</source>
        <translation>Archivos para &amp;descargar</translation>
    </message>
    <message>
        <source>Files and directories to &amp;remove</source>
        <translation>Archivos y directorios para &amp;eliminar</translation>
    </message>
    <message>
        <source>Start downloading &amp;automatically after each check</source>
        <translation>Iniciar la descarga automáticamente tras cada com&amp;probación</translation>
    </message>
    <message>
        <source>&amp;Check</source>
        <translation>C&amp;omprobar</translation>
    </message>
    <message>
        <source>Ask the distribution server and check every file of the library</source>
        <translation>Consulta al servidor de distribución y comprueba cada archivo de la biblioteca</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Iniciar</translation>
    </message>
    <message>
        <source>Download the chosen files</source>
        <translation>Descarga los archivos elegidos</translation>
    </message>
    <message>
        <source>Mar&amp;k Files for Download</source>
        <translation>&amp;Marcar archivos para descargar</translation>
    </message>
    <message>
        <source>Mark all files, none, or the selected ones for the next download</source>
        <translation>Marca todos los archivos, ninguno o los seleccionados para la próxima descarga</translation>
    </message>
    <message>
        <source>Mark &amp;All</source>
        <translation>Marcar &amp;todos</translation>
    </message>
    <message>
        <source>Mark &amp;None</source>
        <translation>&amp;Desmarcar todos</translation>
    </message>
    <message>
        <source>Mark S&amp;elected</source>
        <translation>Marcar &amp;seleccionados</translation>
    </message>
    <message>
        <source>&amp;Unmark Selected</source>
        <translation>D&amp;esmarcar seleccionados</translation>
    </message>
    <message>
        <source>Waiting for the distribution server</source>
        <translation>Esperando al servidor de distribución</translation>
    </message>
</context>
<context>
    <name>UpdateMediaView</name>
    <message>
        <source>Bible chapter</source>
        <translation>Capítulo de la Biblia</translation>
    </message>
    <message>
        <source>Bible verse</source>
        <translation>Versículo de la Biblia</translation>
    </message>
    <message>
        <source>Song</source>
        <translation>Canción</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Imagen</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Otro</translation>
    </message>
</context>
<context>
    <name>UpdateMediaWinCon</name>
    <message>
        <source>Waiting for Media Server</source>
        <translation>Esperando al servidor multimedia</translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation>Descargando %1</translation>
    </message>
    <message>
        <source>from the hall mirror %1</source>
        <translation>desde la réplica del salón %1</translation>
    </message>
    <message>
        <source>from %1</source>
        <translation>desde %1</translation>
    </message>
    <message>
        <source>from volunteer server</source>
        <translation>desde un servidor voluntario</translation>
    </message>
    <message>
        <source>Required space: %1</source>
        <translation>Espacio necesario: %1</translation>
    </message>
    <message numerus="yes">
        <source>Checking %Ln media files</source>
        <translation>
            <numerusform>Comprobando %Ln archivo multimedia</numerusform>
            <numerusform>Comprobando %Ln archivos multimedia</numerusform>
        </translation>
    </message>
    <message>
        <source>Not enough free space on the library&apos;s volume</source>
        <translation>No hay suficiente espacio libre en el volumen de la biblioteca</translation>
    </message>
    <message>
        <source>The download needs %1 and %2 are kept free, but only %3 are free.</source>
        <translation>La descarga necesita %1 y se reservan %2 libres, pero solo hay %3 libres.</translation>
    </message>
    <message>
        <source>Free space: %1</source>
        <translation>Espacio libre: %1</translation>
    </message>
    <message>
        <source>%1, through the hall mirror %2</source>
        <translation>%1, a través de la réplica del salón %2</translation>
    </message>
    <message>
        <source>Another update of this library is running (pid %1)</source>
        <translation>Hay otra actualización de esta biblioteca en curso (PID %1)</translation>
    </message>
    <message>
        <source>Media Distribution is on hold, try again later</source>
        <translation>La distribución de medios está en pausa; inténtelo más tarde</translation>
    </message>
    <message>
        <source>it refused this installation&apos;s password</source>
        <translation>rechazó la contraseña de esta instalación</translation>
    </message>
    <message>
        <source>The hall mirror %1 was left out: %2; the files come from the media server</source>
        <translation>Se omitió la réplica del salón %1: %2; los archivos vienen del servidor multimedia</translation>
    </message>
    <message>
        <source>marker file: %1; the media file waits for it</source>
        <translation>archivo marcador: %1; el archivo multimedia lo espera</translation>
    </message>
    <message>
        <source>marker file: %1</source>
        <translation>archivo marcador: %1</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message numerus="yes">
        <source>%Ln days</source>
        <translation>
            <numerusform>%Ln día</numerusform>
            <numerusform>%Ln días</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln hrs</source>
        <translation>
            <numerusform>%Ln h</numerusform>
            <numerusform>%Ln h</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln mins</source>
        <translation>
            <numerusform>%Ln min</numerusform>
            <numerusform>%Ln min</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Files to be downloaded: %1 of %Ln</source>
        <translation>
            <numerusform>Por descargar: %1 de %Ln archivo</numerusform>
            <numerusform>Por descargar: %1 de %Ln archivos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln files, remaining %2</source>
        <translation>
            <numerusform>%1 de %Ln archivo, quedan %2</numerusform>
            <numerusform>%1 de %Ln archivos, quedan %2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln files done, %2 of %3, %4/s, %5 left</source>
        <translation>
            <numerusform>%1 de %Ln archivo listo, %2 de %3, %4/s, quedan %5</numerusform>
            <numerusform>%1 de %Ln archivos listos, %2 de %3, %4/s, quedan %5</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln files done, %2 of %3</source>
        <translation>
            <numerusform>%1 de %Ln archivo listo, %2 de %3</numerusform>
            <numerusform>%1 de %Ln archivos listos, %2 de %3</numerusform>
        </translation>
    </message>
    <message>
        <source>not fetched</source>
        <translation>no obtenido</translation>
    </message>
    <message>
        <source>The library is up to date.</source>
        <translation>La biblioteca está al día.</translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %n files could not be downloaded; the Problem column says why.</source>
        <translation>
            <numerusform>La biblioteca no está al día: no se pudo descargar %n archivo; la columna «Problema» indica el motivo.</numerusform>
            <numerusform>La biblioteca no está al día: no se pudieron descargar %n archivos; la columna «Problema» indica el motivo.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %n files still to download.</source>
        <translation>
            <numerusform>La biblioteca no está al día: queda %n archivo por descargar.</numerusform>
            <numerusform>La biblioteca no está al día: quedan %n archivos por descargar.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %n obsolete files still to remove.</source>
        <translation>
            <numerusform>La biblioteca no está al día: queda %n archivo obsoleto por eliminar.</numerusform>
            <numerusform>La biblioteca no está al día: quedan %n archivos obsoletos por eliminar.</numerusform>
        </translation>
    </message>
    <message>
        <source>The library is not up to date: there is not enough free space for the download.</source>
        <translation>La biblioteca no está al día: no hay suficiente espacio libre para la descarga.</translation>
    </message>
    <message numerus="yes">
        <source>Files and/or directories to be removed: %Ln</source>
        <translation>
            <numerusform>Por eliminar: %Ln archivo o directorio</numerusform>
            <numerusform>Por eliminar: %Ln archivos y/o directorios</numerusform>
        </translation>
    </message>
    <message>
        <source> (kept until every file has been downloaded)</source>
        <translation> (se conservan hasta que se descarguen todos los archivos)</translation>
    </message>
    <message>
        <source>Library: %1 (%2, %3)</source>
        <translation>Biblioteca: %1 (%2, %3)</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>The distribution server %1 cannot be reached: %2; trying again</source>
        <translation>No se puede acceder al servidor de distribución %1: %2; reintentando</translation>
    </message>
    <message>
        <source>no answer from the distribution server %1 within %2 s</source>
        <translation>sin respuesta del servidor de distribución %1 en %2 s</translation>
    </message>
    <message>
        <source>no answer to the media-server request from the distribution server %1 within %2 s</source>
        <translation>sin respuesta del servidor de distribución %1 a la solicitud del servidor multimedia en %2 s</translation>
    </message>
    <message>
        <source>the check-in</source>
        <translation>el registro</translation>
    </message>
    <message>
        <source>the media-server request</source>
        <translation>la solicitud del servidor multimedia</translation>
    </message>
    <message>
        <source>Waiting for the distribution server %1: no answer to %2 for %3 (sent %4 times); asking again in %5</source>
        <translation>Esperando al servidor de distribución %1: %2 sigue sin respuesta desde hace %3 (%4 envíos); nuevo intento en %5</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>sí</translation>
    </message>
    <message>
        <source>no</source>
        <translation>no</translation>
    </message>
    <message>
        <source>no approval from the distribution server %1 within %2 s (approved: %3, enabled: %4)</source>
        <translation>sin aprobación del servidor de distribución %1 en %2 s (aprobado: %3, habilitado: %4)</translation>
    </message>
    <message>
        <source>Waiting for the distribution server %1 to approve this installation (approved: %2, enabled: %3)</source>
        <translation>Esperando a que el servidor de distribución %1 apruebe esta instalación (aprobado: %2, habilitado: %3)</translation>
    </message>
    <message>
        <source>The system type is not chosen yet: choose it in Settings → Base Settings… (the configuration password opens them).</source>
        <translation>Aún no se ha elegido el tipo de sistema: elíjalo en Configuración → Ajustes básicos… (la contraseña de configuración da acceso a ellos).</translation>
    </message>
</context>
<context>
    <name>UpdateRunner</name>
    <message numerus="yes">
        <source>%Ln files</source>
        <translation>
            <numerusform>%Ln archivo</numerusform>
            <numerusform>%Ln archivos</numerusform>
        </translation>
    </message>
    <message>
        <source>the application did not start completely</source>
        <translation>la aplicación no se inició por completo</translation>
    </message>
    <message>
        <source>the base directory %1 is not usable (see --base-dir)</source>
        <translation>el directorio base %1 no se puede usar (consulte --base-dir)</translation>
    </message>
    <message>
        <source>Library: %1 (%2, %3)</source>
        <translation>Biblioteca: %1 (%2, %3)</translation>
    </message>
    <message>
        <source>Waiting for another update of this library (pid %1)</source>
        <translation>Esperando a otra actualización de esta biblioteca (PID %1)</translation>
    </message>
    <message>
        <source>another update of this library is running (pid %1)</source>
        <translation>hay otra actualización de esta biblioteca en curso (PID %1)</translation>
    </message>
    <message>
        <source>interrupted by %1; the library may not be up to date</source>
        <translation>interrumpido por %1; puede que la biblioteca no esté al día</translation>
    </message>
    <message>
        <source>the update stopped</source>
        <translation>la actualización se detuvo</translation>
    </message>
    <message>
        <source>To download: the database set; the files are checked after it.</source>
        <translation>Por descargar: el conjunto de bases de datos; los archivos se comprueban después.</translation>
    </message>
    <message>
        <source>can&apos;t write the report to standard output: %1</source>
        <translation>no se puede escribir el informe en la salida estándar: %1</translation>
    </message>
    <message>
        <source>the library at %1 is not laid out yet; an update without --check-only creates it</source>
        <translation>la biblioteca en %1 aún no está creada; una actualización sin --check-only la crea</translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %Ln files to download (%1), %2 to remove.</source>
        <translation>
            <numerusform>La biblioteca no está al día: %Ln archivo por descargar (%1), %2 por eliminar.</numerusform>
            <numerusform>La biblioteca no está al día: %Ln archivos por descargar (%1), %2 por eliminar.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is up to date: %Ln files.</source>
        <translation>
            <numerusform>La biblioteca está al día: %Ln archivo.</numerusform>
            <numerusform>La biblioteca está al día: %Ln archivos.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Checked %Ln files: nothing to download or remove.</source>
        <translation>
            <numerusform>Comprobado %Ln archivo: nada que descargar ni eliminar.</numerusform>
            <numerusform>Comprobados %Ln archivos: nada que descargar ni eliminar.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Checked %Ln files: %1 to download (%2), %3 to remove.</source>
        <translation>
            <numerusform>Comprobado %Ln archivo: %1 por descargar (%2), %3 por eliminar.</numerusform>
            <numerusform>Comprobados %Ln archivos: %1 por descargar (%2), %3 por eliminar.</numerusform>
        </translation>
    </message>
    <message>
        <source>  FAILED   %1</source>
        <translation>  ERROR    %1</translation>
    </message>
    <message>
        <source>  FAILED   %1: %2</source>
        <translation>  ERROR    %1: %2</translation>
    </message>
    <message>
        <source>From the hall mirror %1: %2, from the media server: %3</source>
        <translation>Desde la réplica del salón %1: %2, desde el servidor multimedia: %3</translation>
    </message>
    <message>
        <source>, from the publisher: %1</source>
        <translation>, del editor: %1</translation>
    </message>
    <message>
        <source>  removed  %1</source>
        <translation>  borrado  %1</translation>
    </message>
    <message numerus="yes">
        <source>Removed %Ln obsolete files.</source>
        <translation>
            <numerusform>Eliminado %Ln archivo obsoleto.</numerusform>
            <numerusform>Eliminados %Ln archivos obsoletos.</numerusform>
        </translation>
    </message>
    <message>
        <source>Checking again to confirm the result</source>
        <translation>Comprobando de nuevo para confirmar el resultado</translation>
    </message>
    <message>
        <source>the download did not start: not enough free space on the library&apos;s volume: %1</source>
        <translation>la descarga no se inició: no hay suficiente espacio libre en el volumen de la biblioteca: %1</translation>
    </message>
    <message numerus="yes">
        <source>The library is up to date: %Ln files in %1.</source>
        <translation>
            <numerusform>La biblioteca está al día: %Ln archivo en %1.</numerusform>
            <numerusform>La biblioteca está al día: %Ln archivos en %1.</numerusform>
        </translation>
    </message>
    <message>
        <source>  not removed: %1</source>
        <translation>  no eliminado: %1</translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded</source>
        <translation>
            <numerusform>no se pudo descargar %Ln archivo</numerusform>
            <numerusform>no se pudieron descargar %Ln archivos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded (last cause: %1)</source>
        <translation>
            <numerusform>no se pudo descargar %Ln archivo (última causa: %1)</numerusform>
            <numerusform>no se pudieron descargar %Ln archivos (última causa: %1)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln obsolete files remain</source>
        <translation>
            <numerusform>queda %Ln archivo obsoleto</numerusform>
            <numerusform>quedan %Ln archivos obsoletos</numerusform>
        </translation>
    </message>
    <message>
        <source>the library is not up to date: %1</source>
        <translation>la biblioteca no está al día: %1</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>marker file not fetched</source>
        <translation>archivo marcador no obtenido</translation>
    </message>
    <message>
        <source>media file not fetched</source>
        <translation>archivo multimedia no obtenido</translation>
    </message>
    <message>
        <source>  done     %1 (%2)</source>
        <translation>  listo    %1 (%2)</translation>
    </message>
    <message>
        <source>: %1 failed (attempt %2)</source>
        <translation>: %1 falló (intento %2)</translation>
    </message>
    <message>
        <source>: %1 failed (attempt %2: %3)</source>
        <translation>: %1 falló (intento %2: %3)</translation>
    </message>
    <message>
        <source>  not downloaded: %1</source>
        <translation>  no descargado: %1</translation>
    </message>
    <message>
        <source>the distribution server %1 cannot be reached: %2 (for %3 s)</source>
        <translation>no se puede acceder al servidor de distribución %1: %2 (durante %3 s)</translation>
    </message>
    <message>
        <source>no answer from the distribution server %1 within %2 s</source>
        <translation>sin respuesta del servidor de distribución %1 en %2 s</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>sí</translation>
    </message>
    <message>
        <source>no</source>
        <translation>no</translation>
    </message>
    <message>
        <source>no approval from the distribution server %1 within %2 s (approved: %3, enabled: %4)</source>
        <translation>sin aprobación del servidor de distribución %1 en %2 s (aprobado: %3, habilitado: %4)</translation>
    </message>
    <message>
        <source>the database set did not arrive within %1 s</source>
        <translation>el conjunto de bases de datos no llegó en %1 s</translation>
    </message>
    <message>
        <source>the check did not finish within %1 s</source>
        <translation>la comprobación no terminó en %1 s</translation>
    </message>
    <message>
        <source>no byte downloaded for %1 s</source>
        <translation>ningún byte descargado en %1 s</translation>
    </message>
    <message>
        <source>nothing moved for %1 s</source>
        <translation>nada avanzó en %1 s</translation>
    </message>
    <message>
        <source>the run&apos;s time limit of %1 s ran out</source>
        <translation>se agotó el tiempo límite de la ejecución (%1 s)</translation>
    </message>
    <message>
        <source>Confirming: </source>
        <translation>Confirmando: </translation>
    </message>
    <message>
        <source>Waiting for approval by the distribution server %1:%2</source>
        <translation>Esperando la aprobación del servidor de distribución %1:%2</translation>
    </message>
    <message>
        <source>Waiting for the distribution server to name the media server</source>
        <translation>Esperando a que el servidor de distribución indique el servidor multimedia</translation>
    </message>
    <message>
        <source>Fetching the database set</source>
        <translation>Obteniendo el conjunto de bases de datos</translation>
    </message>
    <message>
        <source>: %1 (%2)</source>
        <translation>: %1 (%2)</translation>
    </message>
    <message numerus="yes">
        <source>Checking %Ln media files</source>
        <translation>
            <numerusform>Comprobando %Ln archivo multimedia</numerusform>
            <numerusform>Comprobando %Ln archivos multimedia</numerusform>
        </translation>
    </message>
    <message>
        <source>Media Distribution is on hold, try again later</source>
        <translation>La distribución de medios está en pausa; inténtelo más tarde</translation>
    </message>
    <message>
        <source>Media server: %1</source>
        <translation>Servidor multimedia: %1</translation>
    </message>
    <message>
        <source>the database set could not be fetched from the media server: %1 failed</source>
        <translation>no se pudo obtener el conjunto de bases de datos del servidor multimedia: falló %1</translation>
    </message>
    <message>
        <source>the database set could not be fetched from the media server: %1 failed: %2</source>
        <translation>no se pudo obtener el conjunto de bases de datos del servidor multimedia: falló %1: %2</translation>
    </message>
    <message>
        <source>the media database lists no files</source>
        <translation>la base de datos multimedia no incluye ningún archivo</translation>
    </message>
    <message>
        <source>Nothing to download or remove.</source>
        <translation>Nada que descargar ni eliminar.</translation>
    </message>
    <message numerus="yes">
        <source>To download: %Ln files, %1</source>
        <translation>
            <numerusform>Por descargar: %Ln archivo, %1</numerusform>
            <numerusform>Por descargar: %Ln archivos, %1</numerusform>
        </translation>
    </message>
    <message>
        <source>changed</source>
        <translation>modificado</translation>
    </message>
    <message>
        <source>missing</source>
        <translation>falta</translation>
    </message>
    <message>
        <source>marker changed</source>
        <translation>marcador modificado</translation>
    </message>
    <message>
        <source>marker missing</source>
        <translation>falta el marcador</translation>
    </message>
    <message>
        <source>To remove: %1</source>
        <translation>Por eliminar: %1</translation>
    </message>
    <message>
        <source>  fetched  %1 (%2)</source>
        <translation>  obtenido %1 (%2)</translation>
    </message>
    <message>
        <source>the base directory %1 is not usable: %2 (see --base-dir)</source>
        <translation>el directorio base %1 no se puede usar: %2 (consulte --base-dir)</translation>
    </message>
    <message numerus="yes">
        <source>%Ln obsolete files remain (they are removed once every file has been downloaded)</source>
        <translation>
            <numerusform>queda %Ln archivo obsoleto (se elimina cuando se hayan descargado todos los archivos)</numerusform>
            <numerusform>quedan %Ln archivos obsoletos (se eliminan cuando se hayan descargado todos los archivos)</numerusform>
        </translation>
    </message>
    <message>
        <source> failed (attempt %1: %2), next attempt in %3 s</source>
        <translation> falló (intento %1: %2), próximo intento en %3 s</translation>
    </message>
    <message numerus="yes">
        <source>; %Ln files were left for the next run</source>
        <translation>
            <numerusform>; quedó %Ln archivo para la próxima ejecución</numerusform>
            <numerusform>; quedaron %Ln archivos para la próxima ejecución</numerusform>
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
        <translation>Zelvo - Archivo de ajustes ilegible</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>The deployment settings cannot be read</source>
        <translation>No se pueden leer los ajustes de implantación</translation>
    </message>
</context>
<context>
    <name>zelvo-update</name>
    <message>
        <source>no record of an update in %1</source>
        <translation>no hay registro de ninguna actualización en %1</translation>
    </message>
    <message>
        <source>Try &apos;zelvo-update --help&apos;.</source>
        <translation>Pruebe «zelvo-update --help».</translation>
    </message>
    <message>
        <source>not configured: no distribution host (distribution/host in %1) and no system configuration (%2)</source>
        <translation>sin configurar: no hay servidor de distribución (distribution/host en %1) ni configuración del sistema (%2)</translation>
    </message>
    <message>
        <source>no system type is chosen yet (there is no %1): choose one with --system-type KH, AH, DC or Personal on this run, or in the desktop program&apos;s preferences (Settings → Base Settings…); nothing was created or changed</source>
        <translation>aún no se ha elegido un tipo de sistema (no existe %1): elija uno con --system-type KH, AH, DC o Personal en esta ejecución o en las preferencias del programa de escritorio (Configuración → Ajustes básicos…); no se ha creado ni cambiado nada</translation>
    </message>
</context>
<context>
    <name>zelvo-updater</name>
    <message>
        <source>Show this help.</source>
        <translation>Muestra esta ayuda.</translation>
    </message>
    <message>
        <source>Show the version.</source>
        <translation>Muestra la versión.</translation>
    </message>
    <message>
        <source>Deployment settings file.</source>
        <translation>Archivo de ajustes de implantación.</translation>
    </message>
    <message>
        <source>Mirror the log to standard error.</source>
        <translation>Copia el registro en la salida de error estándar.</translation>
    </message>
    <message>
        <source>Keeps the congregation&apos;s media library up to date.</source>
        <translation>Mantiene al día la biblioteca multimedia de la congregación.</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>argumento inesperado «%1»</translation>
    </message>
    <message>
        <source>Try &apos;zelvo-updater --help&apos;.</source>
        <translation>Pruebe «zelvo-updater --help».</translation>
    </message>
</context>
</TS>
