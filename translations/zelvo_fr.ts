<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en_US">
<context>
    <name>ArrangedFilesModel</name>
    <message>
        <source>Download the file</source>
        <translation>Télécharger le fichier</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Dossier</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Taille</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>Modifié</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Catégorie</translation>
    </message>
    <message>
        <source>Book</source>
        <translation>Livre</translation>
    </message>
    <message>
        <source>Chapter</source>
        <translation>Chapitre</translation>
    </message>
    <message>
        <source>Verse</source>
        <translation>Verset</translation>
    </message>
    <message>
        <source>Published</source>
        <translation>Publié</translation>
    </message>
    <message>
        <source>Song</source>
        <translation>Chant</translation>
    </message>
    <message>
        <source>Why the file could not be downloaded in this update</source>
        <translation>Pourquoi le fichier n&apos;a pas pu être téléchargé lors de cette mise à jour</translation>
    </message>
    <message>
        <source>Problem</source>
        <translation>Problème</translation>
    </message>
    <message>
        <source>Not downloaded: %1</source>
        <translation>Non téléchargé : %1</translation>
    </message>
</context>
<context>
    <name>CliOptions</name>
    <message>
        <source>Brings the media library up to date: checks in with the distribution server, fetches the
databases when they are out of date, downloads what is missing or not current, removes what
the databases no longer list, and checks again.</source>
        <translation>Met à jour la médiathèque : s&apos;annonce auprès du serveur de distribution, récupère les bases
de données lorsqu&apos;elles sont périmées, télécharge ce qui manque ou n&apos;est pas à jour, supprime ce
que les bases de données ne répertorient plus, puis vérifie à nouveau.</translation>
    </message>
    <message>
        <source>Exit status: 0 up to date; 1 not up to date (the reason is on standard error);
2 wrong usage or configuration; 3 the distribution server does not answer;
4 --check-only found work to do; 5 the media server cannot be reached;
6 the media server denied the credential; 7 distribution is on hold; 8 inconsistent database set;
130 after SIGINT, 143 after SIGTERM.</source>
        <translation>Code de sortie : 0 à jour ; 1 pas à jour (la raison figure sur la sortie d&apos;erreur standard) ;
2 utilisation ou configuration incorrecte ; 3 le serveur de distribution ne répond pas ;
4 --check-only a trouvé du travail à faire ; 5 le serveur de médias est injoignable ;
6 le serveur de médias a refusé les identifiants ; 7 la distribution est suspendue ; 8 jeu de bases de données incohérent ;
130 après SIGINT, 143 après SIGTERM.</translation>
    </message>
    <message>
        <source>Show this help.</source>
        <translation>Affiche cette aide.</translation>
    </message>
    <message>
        <source>Show the version.</source>
        <translation>Affiche la version.</translation>
    </message>
    <message>
        <source>Deployment settings file (default $ZELVO_CONFIG, else /etc/zelvo/zelvo.conf).</source>
        <translation>Fichier des réglages de déploiement (par défaut $ZELVO_CONFIG, sinon /etc/zelvo/zelvo.conf).</translation>
    </message>
    <message>
        <source>Stop after the check and print what would be downloaded and removed.</source>
        <translation>S&apos;arrête après la vérification et affiche ce qui serait téléchargé et supprimé.</translation>
    </message>
    <message>
        <source>Give up when nothing has moved for this long (default 300).</source>
        <translation>Abandonne lorsque rien n&apos;a avancé pendant cette durée (par défaut 300).</translation>
    </message>
    <message>
        <source>End the run after this long, however much moves (default timing/maxTime; 0: no limit).</source>
        <translation>Termine l&apos;exécution après cette durée, quelle que soit l&apos;avancée (par défaut timing/maxTime ; 0 : aucune limite).</translation>
    </message>
    <message>
        <source>Set and save the library&apos;s base directory.</source>
        <translation>Définit et enregistre le dossier de base de la médiathèque.</translation>
    </message>
    <message>
        <source>Set and save the system type: KH, AH, DC or Personal.</source>
        <translation>Définit et enregistre le type de système : KH, AH, DC ou Personal.</translation>
    </message>
    <message>
        <source>Set and save the sign language (e.g. ASL).</source>
        <translation>Définit et enregistre la langue des signes (p. ex. ASL).</translation>
    </message>
    <message>
        <source>Download at most RATE bytes a second, all files together (k, M, G: powers of 1024, as in 500k or 2M; 0: no limit). Overrides transfers/maxRate.</source>
        <translation>Télécharge au plus RATE octets par seconde, tous fichiers confondus (k, M, G : puissances de 1024, comme 500k ou 2M ; 0 : aucune limite). Remplace transfers/maxRate.</translation>
    </message>
    <message>
        <source>Ask this hall mirror first for every file (http://HOST[:PORT]/). Overrides mediaServer/mirror.</source>
        <translation>Demande d&apos;abord chaque fichier à ce miroir de la salle (http://HOST[:PORT]/). Remplace mediaServer/mirror.</translation>
    </message>
    <message>
        <source>Print only errors and the result.</source>
        <translation>N&apos;affiche que les erreurs et le résultat.</translation>
    </message>
    <message>
        <source>Also mirror the log to standard error.</source>
        <translation>Recopie aussi le journal sur la sortie d&apos;erreur standard.</translation>
    </message>
    <message>
        <source>Print how the last update ended and what the last check found; exit 0 only when the last update left the library up to date.</source>
        <translation>Affiche comment s&apos;est terminée la dernière mise à jour et ce qu&apos;a trouvé la dernière vérification ; sort avec 0 seulement si la dernière mise à jour a laissé la médiathèque à jour.</translation>
    </message>
    <message>
        <source>With --status: print the record as JSON.</source>
        <translation>Avec --status : affiche le rapport en JSON.</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>argument inattendu « %1 »</translation>
    </message>
    <message>
        <source>--config needs a file</source>
        <translation>--config attend un fichier</translation>
    </message>
    <message>
        <source>--timeout needs a number of seconds above 0, not &apos;%1&apos;</source>
        <translation>--timeout attend un nombre de secondes supérieur à 0, et non « %1 »</translation>
    </message>
    <message>
        <source>--max-time needs a number of seconds (0: no limit), not &apos;%1&apos;</source>
        <translation>--max-time attend un nombre de secondes (0 : aucune limite), et non « %1 »</translation>
    </message>
    <message>
        <source>--limit-rate needs bytes a second such as 500k or 2M, not &apos;%1&apos;</source>
        <translation>--limit-rate attend des octets par seconde, comme 500k ou 2M, et non « %1 »</translation>
    </message>
    <message>
        <source>--mirror needs an http:// or https:// URL with a host and no credential, not &apos;%1&apos;</source>
        <translation>--mirror attend une URL http:// ou https:// avec un hôte et sans identifiants, et non « %1 »</translation>
    </message>
    <message>
        <source>--base-dir needs a directory</source>
        <translation>--base-dir attend un dossier</translation>
    </message>
    <message>
        <source>--system-type must be KH, AH, DC or Personal, not &apos;%1&apos;</source>
        <translation>--system-type doit valoir KH, AH, DC ou Personal, et non « %1 »</translation>
    </message>
    <message>
        <source>--language needs an abbreviation such as ASL, not &apos;%1&apos;</source>
        <translation>--language attend une abréviation comme ASL, et non « %1 »</translation>
    </message>
    <message>
        <source>--json goes with --status</source>
        <translation>--json s&apos;utilise avec --status</translation>
    </message>
    <message>
        <source>--status only reads the last update&apos;s record</source>
        <translation>--status ne fait que lire le rapport de la dernière mise à jour</translation>
    </message>
    <message>
        <source>--quiet and --verbose exclude each other</source>
        <translation>--quiet et --verbose s&apos;excluent mutuellement</translation>
    </message>
    <message>
        <source>How the library&apos;s files are made: &quot;service&quot; (through the running helper, for an account that is not root) or &quot;inprocess&quot; (default). Overrides helper/mode.</source>
        <translation>Comment les fichiers de la médiathèque sont créés : « service » (par le service auxiliaire en cours d&apos;exécution, pour un compte autre que root) ou « inprocess » (par défaut). Remplace helper/mode.</translation>
    </message>
    <message>
        <source>--helper must be service or inprocess, not &apos;%1&apos;</source>
        <translation>--helper doit valoir service ou inprocess, et non « %1 »</translation>
    </message>
</context>
<context>
    <name>DatabasesMgr</name>
    <message>
        <source>Downloading databases...</source>
        <translation>Téléchargement des bases de données...</translation>
    </message>
</context>
<context>
    <name>DeploymentSettings</name>
    <message>
        <source>Some deployment settings were ignored</source>
        <translation>Certains réglages de déploiement ont été ignorés</translation>
    </message>
</context>
<context>
    <name>Downloader</name>
    <message>
        <source>The media server refused this installation&apos;s password. Ask the administrator to check %1.</source>
        <translation>Le serveur de médias a refusé le mot de passe de cette installation. Demandez à l&apos;administrateur de vérifier %1.</translation>
    </message>
    <message>
        <source>The hall mirror refused this installation&apos;s password. Ask the administrator to check %1.</source>
        <translation>Le miroir de la salle a refusé le mot de passe de cette installation. Demandez à l&apos;administrateur de vérifier %1.</translation>
    </message>
    <message>
        <source>Download failed even after retries, try again later</source>
        <translation>Le téléchargement a échoué malgré plusieurs tentatives, réessayez plus tard</translation>
    </message>
</context>
<context>
    <name>FileSize</name>
    <message numerus="yes">
        <source>%n bytes</source>
        <translation>
            <numerusform>%n octet</numerusform>
            <numerusform>%n octets</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 KiB</source>
        <translation>%1 Kio</translation>
    </message>
    <message>
        <source>%1 MiB</source>
        <translation>%1 Mio</translation>
    </message>
    <message>
        <source>%1 GiB</source>
        <translation>%1 Gio</translation>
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
        <translation>Échec du téléchargement</translation>
    </message>
</context>
<context>
    <name>LastUpdateRep</name>
    <message>
        <source>up to date</source>
        <translation>à jour</translation>
    </message>
    <message>
        <source>failed downloads</source>
        <translation>téléchargements échoués</translation>
    </message>
    <message>
        <source>work left undone</source>
        <translation>travail inachevé</translation>
    </message>
    <message>
        <source>not enough free space</source>
        <translation>espace libre insuffisant</translation>
    </message>
    <message>
        <source>on hold</source>
        <translation>suspendue</translation>
    </message>
    <message>
        <source>inconsistent database set</source>
        <translation>jeu de bases de données incohérent</translation>
    </message>
    <message>
        <source>databases not fetched</source>
        <translation>bases de données non récupérées</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>pas de réponse</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>annulée</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>interrompue</translation>
    </message>
    <message>
        <source>no update recorded</source>
        <translation>aucune mise à jour enregistrée</translation>
    </message>
    <message>
        <source>Last update: %1 — %2</source>
        <translation>Dernière mise à jour : %1 — %2</translation>
    </message>
    <message numerus="yes">
        <source>%Ln files to download (%1), %2 to remove</source>
        <translation>
            <numerusform>%Ln fichier à télécharger (%1), %2 à supprimer</numerusform>
            <numerusform>%Ln fichiers à télécharger (%1), %2 à supprimer</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1 : %2</translation>
    </message>
    <message>
        <source>Last check: %1 — %2</source>
        <translation>Dernière vérification : %1 — %2</translation>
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
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>&amp;Update</source>
        <translation>&amp;Mise à jour</translation>
    </message>
    <message>
        <source>Se&amp;ttings</source>
        <translation>&amp;Paramètres</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>Fe&amp;nêtre</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Aide</translation>
    </message>
    <message>
        <source>&amp;Close Window</source>
        <translation>&amp;Fermer la fenêtre</translation>
    </message>
    <message>
        <source>Ctrl+W</source>
        <translation>Ctrl+W</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation>Ctrl+Q</translation>
    </message>
    <message>
        <source>&amp;Check for Updates</source>
        <translation>&amp;Rechercher des mises à jour</translation>
    </message>
    <message>
        <source>Ctrl+R</source>
        <translation>Ctrl+R</translation>
    </message>
    <message>
        <source>&amp;Start Download</source>
        <translation>&amp;Démarrer le téléchargement</translation>
    </message>
    <message>
        <source>Ctrl+D</source>
        <translation>Ctrl+D</translation>
    </message>
    <message>
        <source>&amp;Base Settings…</source>
        <translation>Réglages de &amp;base…</translation>
    </message>
    <message>
        <source>Ctrl+,</source>
        <translation>Ctrl+,</translation>
    </message>
    <message>
        <source>&amp;Media Update</source>
        <translation>&amp;Mise à jour des médias</translation>
    </message>
    <message>
        <source>Ctrl+1</source>
        <translation>Ctrl+1</translation>
    </message>
    <message>
        <source>&amp;About Zelvo Media Updater</source>
        <translation>À &amp;propos de Zelvo Media Updater</translation>
    </message>
    <message>
        <source>Zelvo Media Updater: update incomplete</source>
        <translation>Zelvo Media Updater : mise à jour incomplète</translation>
    </message>
    <message>
        <source>About Zelvo Media Updater</source>
        <translation>À propos de Zelvo Media Updater</translation>
    </message>
    <message>
        <source>&lt;b&gt;Zelvo Media Updater&lt;/b&gt; %1&lt;p&gt;Keeps the congregation&apos;s library of sign-language media up to date.&lt;/p&gt;</source>
        <translation>&lt;b&gt;Zelvo Media Updater&lt;/b&gt; %1&lt;p&gt;Tient à jour la médiathèque en langue des signes de la congrégation.&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>MediaMgr</name>
    <message>
        <source>ERROR: the database set from the media server is not usable: %1</source>
        <translation>ERREUR : le jeu de bases de données du serveur de médias n&apos;est pas utilisable : %1</translation>
    </message>
    <message>
        <source>ERROR: Downloaded inconsistent database set</source>
        <translation>ERREUR : le jeu de bases de données téléchargé est incohérent</translation>
    </message>
</context>
<context>
    <name>NuvekHelperMgr</name>
    <message>
        <source>Zelvo - No Access to the Shared Library</source>
        <translation>Zelvo - Pas d&apos;accès à la médiathèque partagée</translation>
    </message>
    <message>
        <source>The account %1 may not join the group %2 that shares the media library. An administrator must run:
%3</source>
        <translation>Le compte %1 ne peut pas rejoindre le groupe %2 qui partage la médiathèque. Un administrateur doit exécuter :
%3</translation>
    </message>
    <message>
        <source>Zelvo - Library Not Shared</source>
        <translation>Zelvo - Médiathèque non partagée</translation>
    </message>
    <message>
        <source>Without the helper service the files this program writes stay %1&apos;s own (mode 0644), not the group %2&apos;s. To share the library with the group, %3.</source>
        <translation>Sans le service auxiliaire, les fichiers écrits par ce programme restent la propriété de %1 (mode 0644) et non du groupe %2. Pour partager la médiathèque avec le groupe : %3.</translation>
    </message>
    <message>
        <source>set mode=service in the [helper] section of the deployment settings (%1) to use the helper service that runs</source>
        <translation>définissez mode=service dans la section [helper] des réglages de déploiement (%1) pour utiliser le service auxiliaire en cours d&apos;exécution</translation>
    </message>
    <message>
        <source>an administrator installs the helper service: sudo %1 --install --member %2</source>
        <translation>un administrateur doit installer le service auxiliaire : sudo %1 --install --member %2</translation>
    </message>
</context>
<context>
    <name>Password</name>
    <message>
        <source>Configuration Password</source>
        <translation>Mot de passe de configuration</translation>
    </message>
    <message>
        <source>The base settings are protected. Enter the configuration password to change them.</source>
        <translation>Les réglages de base sont protégés. Saisissez le mot de passe de configuration pour les modifier.</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>&amp;Mot de passe :</translation>
    </message>
</context>
<context>
    <name>Preferences</name>
    <message>
        <source>Base Settings</source>
        <translation>Réglages de base</translation>
    </message>
    <message>
        <source>System</source>
        <translation>Système</translation>
    </message>
    <message>
        <source>System &amp;type:</source>
        <translation>&amp;Type de système :</translation>
    </message>
    <message>
        <source>Personal</source>
        <translation>Personnel</translation>
    </message>
    <message>
        <source>KH — meeting hall</source>
        <translation>KH — salle de réunion</translation>
    </message>
    <message>
        <source>AH — assembly venue</source>
        <translation>AH — lieu d&apos;assemblée</translation>
    </message>
    <message>
        <source>DC — distribution centre</source>
        <translation>DC — centre de distribution</translation>
    </message>
    <message>
        <source>Sign &amp;language:</source>
        <translation>&amp;Langue des signes :</translation>
    </message>
    <message>
        <source>&amp;Base directory:</source>
        <translation>Dossier de &amp;base :</translation>
    </message>
    <message>
        <source>/srv/zelvo</source>
        <translation>/srv/zelvo</translation>
    </message>
    <message>
        <source>C&amp;hoose…</source>
        <translation>&amp;Choisir…</translation>
    </message>
    <message>
        <source>New &amp;password:</source>
        <translation>Nouveau mot de &amp;passe :</translation>
    </message>
    <message>
        <source>Leave empty to keep the current password</source>
        <translation>Laisser vide pour conserver le mot de passe actuel</translation>
    </message>
    <message>
        <source>Identification</source>
        <translation>Identification</translation>
    </message>
    <message>
        <source>Con&amp;gregation:</source>
        <translation>Con&amp;grégation :</translation>
    </message>
    <message>
        <source>System &amp;name:</source>
        <translation>&amp;Nom du système :</translation>
    </message>
    <message>
        <source>C&amp;ity:</source>
        <translation>&amp;Ville :</translation>
    </message>
    <message>
        <source>State or pro&amp;vince:</source>
        <translation>État ou p&amp;rovince :</translation>
    </message>
    <message>
        <source>Co&amp;untry:</source>
        <translation>Pa&amp;ys :</translation>
    </message>
    <message>
        <source>Coordinator &amp;e-mail:</source>
        <translation>Courriel du coor&amp;dinateur :</translation>
    </message>
    <message>
        <source>N&amp;otes:</source>
        <translation>Re&amp;marques :</translation>
    </message>
    <message>
        <source>Sent with the authorization request</source>
        <translation>Envoyé avec la demande d&apos;autorisation</translation>
    </message>
    <message>
        <source>Saving sends an authorization request for this system to the distribution server. A new base directory or language takes effect at the next start.</source>
        <translation>L&apos;enregistrement envoie une demande d&apos;autorisation pour ce système au serveur de distribution. Un nouveau dossier de base ou une nouvelle langue prend effet au prochain démarrage.</translation>
    </message>
    <message>
        <source>New password &amp;again:</source>
        <translation>Con&amp;firmer le mot de passe :</translation>
    </message>
    <message>
        <source>The same password once more</source>
        <translation>Le même mot de passe une seconde fois</translation>
    </message>
</context>
<context>
    <name>PreferencesView</name>
    <message>
        <source>Base Directory of the Media Library</source>
        <translation>Dossier de base de la médiathèque</translation>
    </message>
</context>
<context>
    <name>PreferencesWinCon</name>
    <message>
        <source>Personal</source>
        <translation>Personnel</translation>
    </message>
    <message>
        <source>KH — meeting hall</source>
        <translation>KH — salle de réunion</translation>
    </message>
    <message>
        <source>AH — assembly venue</source>
        <translation>AH — lieu d&apos;assemblée</translation>
    </message>
    <message>
        <source>DC — distribution centre</source>
        <translation>DC — centre de distribution</translation>
    </message>
    <message>
        <source>This installation still uses the factory password: choose a new one below, so that only its administrators can change these settings.</source>
        <translation>Cette installation utilise encore le mot de passe d&apos;usine : choisissez-en un nouveau ci-dessous, afin que seuls ses administrateurs puissent modifier ces réglages.</translation>
    </message>
    <message>
        <source>The two new passwords differ: type the same password in both fields, or leave both empty to keep the current one.</source>
        <translation>Les deux nouveaux mots de passe diffèrent : saisissez le même mot de passe dans les deux champs, ou laissez-les vides pour conserver l&apos;actuel.</translation>
    </message>
</context>
<context>
    <name>Progress</name>
    <message>
        <source>Zelvo Media Updater: Progress</source>
        <translation>Zelvo Media Updater : progression</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>QCommandLineParser</name>
    <message>
        <source>Usage: %1</source>
        <translation>Usage : %1</translation>
    </message>
    <message>
        <source>[options]</source>
        <translation>[options]</translation>
    </message>
    <message>
        <source>Options:</source>
        <translation>Options :</translation>
    </message>
    <message>
        <source>Unknown option &apos;%1&apos;.</source>
        <translation>Option inconnue « %1 ».</translation>
    </message>
    <message>
        <source>Unknown options: %1.</source>
        <translation>Options inconnues : %1.</translation>
    </message>
    <message>
        <source>Missing value after &apos;%1&apos;.</source>
        <translation>Valeur manquante après « %1 ».</translation>
    </message>
    <message>
        <source>Unexpected value after &apos;%1&apos;.</source>
        <translation>Valeur inattendue après « %1 ».</translation>
    </message>
</context>
<context>
    <name>SystemConfig</name>
    <message>
        <source>Zelvo - Invalid Base Directory</source>
        <translation>Zelvo - Dossier de base non valide</translation>
    </message>
    <message>
        <source>The base directory is not configured: choose a full path in Base Settings.</source>
        <translation>Le dossier de base n&apos;est pas configuré : choisissez un chemin complet dans Réglages de base.</translation>
    </message>
    <message>
        <source>The base directory %1 names no volume below %2.</source>
        <translation>Le dossier de base %1 ne désigne aucun volume sous %2.</translation>
    </message>
    <message>
        <source>The volume %1 that holds the base directory %2 is not available: connect or mount it.</source>
        <translation>Le volume %1 qui contient le dossier de base %2 n&apos;est pas disponible : branchez-le ou montez-le.</translation>
    </message>
    <message>
        <source>The base directory %1 cannot be used: %2.</source>
        <translation>Le dossier de base %1 ne peut pas être utilisé : %2.</translation>
    </message>
</context>
<context>
    <name>TerminalProgress</name>
    <message>
        <source>%1 of %2</source>
        <translation>%1 sur %2</translation>
    </message>
    <message>
        <source>%1 left</source>
        <translation>reste %1</translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation>Téléchargement %1</translation>
    </message>
    <message>
        <source>Downloading %1 files,</source>
        <translation>Téléchargement de %1 fichiers,</translation>
    </message>
</context>
<context>
    <name>UnattendedNotice</name>
    <message numerus="yes">
        <source>%Ln files still to download</source>
        <translation>
            <numerusform>%Ln fichier encore à télécharger</numerusform>
            <numerusform>%Ln fichiers encore à télécharger</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln obsolete entries still to remove</source>
        <translation>
            <numerusform>%Ln entrée obsolète encore à supprimer</numerusform>
            <numerusform>%Ln entrées obsolètes encore à supprimer</numerusform>
        </translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded: %1 and %2 more.</source>
        <translation>
            <numerusform>%Ln fichier n&apos;a pas pu être téléchargé : %1 et %2 autres.</numerusform>
            <numerusform>%Ln fichiers n&apos;ont pas pu être téléchargés : %1 et %2 autres.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded: %1.</source>
        <translation>
            <numerusform>%Ln fichier n&apos;a pas pu être téléchargé : %1.</numerusform>
            <numerusform>%Ln fichiers n&apos;ont pas pu être téléchargés : %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source> %Ln obsolete entries are still to remove.</source>
        <translation>
            <numerusform> %Ln entrée obsolète reste à supprimer.</numerusform>
            <numerusform> %Ln entrées obsolètes restent à supprimer.</numerusform>
        </translation>
    </message>
    <message>
        <source>The library is not up to date: %1.</source>
        <translation>La médiathèque n&apos;est pas à jour : %1.</translation>
    </message>
    <message>
        <source>The download did not start for want of free space: %1.</source>
        <translation>Le téléchargement n&apos;a pas démarré faute d&apos;espace libre : %1.</translation>
    </message>
    <message>
        <source>Media distribution is on hold; nothing was downloaded.</source>
        <translation>La distribution des médias est suspendue ; rien n&apos;a été téléchargé.</translation>
    </message>
    <message>
        <source>The media server&apos;s database set is inconsistent; nothing was downloaded.</source>
        <translation>Le jeu de bases de données du serveur de médias est incohérent ; rien n&apos;a été téléchargé.</translation>
    </message>
    <message>
        <source>The databases could not be fetched (%1).</source>
        <translation>Les bases de données n&apos;ont pas pu être récupérées (%1).</translation>
    </message>
    <message>
        <source>No answer: %1.</source>
        <translation>Pas de réponse : %1.</translation>
    </message>
    <message>
        <source> Left: %1.</source>
        <translation> Reste : %1.</translation>
    </message>
</context>
<context>
    <name>UpdateMedia</name>
    <message>
        <source>Media Update</source>
        <translation>Mise à jour des médias</translation>
    </message>
    <message>
        <source>Media server:</source>
        <translation>Serveur de médias :</translation>
    </message>
    <message>
        <source>not known yet</source>
        <translation>pas encore connu</translation>
    </message>
    <message>
        <source>Files to &amp;download</source>
        <translation>Fichiers à &amp;télécharger</translation>
    </message>
    <message>
        <source>Files and directories to &amp;remove</source>
        <translation>Fichiers et dossiers à &amp;supprimer</translation>
    </message>
    <message>
        <source>Start downloading &amp;automatically after each check</source>
        <translation>&amp;Lancer le téléchargement automatiquement après chaque vérification</translation>
    </message>
    <message>
        <source>&amp;Check</source>
        <translation>&amp;Vérifier</translation>
    </message>
    <message>
        <source>Ask the distribution server and check every file of the library</source>
        <translation>Interroge le serveur de distribution et vérifie chaque fichier de la médiathèque</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Démarrer</translation>
    </message>
    <message>
        <source>Download the chosen files</source>
        <translation>Télécharge les fichiers choisis</translation>
    </message>
    <message>
        <source>Mar&amp;k Files for Download</source>
        <translation>Mar&amp;quer les fichiers à télécharger</translation>
    </message>
    <message>
        <source>Mark all files, none, or the selected ones for the next download</source>
        <translation>Marque tous les fichiers, aucun ou ceux sélectionnés pour le prochain téléchargement</translation>
    </message>
    <message>
        <source>Mark &amp;All</source>
        <translation>&amp;Tout marquer</translation>
    </message>
    <message>
        <source>Mark &amp;None</source>
        <translation>Tout démar&amp;quer</translation>
    </message>
    <message>
        <source>Mark S&amp;elected</source>
        <translation>&amp;Marquer la sélection</translation>
    </message>
    <message>
        <source>&amp;Unmark Selected</source>
        <translation>Démarquer la sé&amp;lection</translation>
    </message>
    <message>
        <source>Waiting for the distribution server</source>
        <translation>En attente du serveur de distribution</translation>
    </message>
</context>
<context>
    <name>UpdateMediaView</name>
    <message>
        <source>Bible chapter</source>
        <translation>Chapitre de la Bible</translation>
    </message>
    <message>
        <source>Bible verse</source>
        <translation>Verset de la Bible</translation>
    </message>
    <message>
        <source>Song</source>
        <translation>Chant</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Autre</translation>
    </message>
</context>
<context>
    <name>UpdateMediaWinCon</name>
    <message>
        <source>Waiting for Media Server</source>
        <translation>En attente du serveur de médias</translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation>Téléchargement de %1</translation>
    </message>
    <message>
        <source>from the hall mirror %1</source>
        <translation>depuis le miroir de la salle %1</translation>
    </message>
    <message>
        <source>from %1</source>
        <translation>depuis %1</translation>
    </message>
    <message>
        <source>from volunteer server</source>
        <translation>depuis un serveur bénévole</translation>
    </message>
    <message>
        <source>Required space: %1</source>
        <translation>Espace requis : %1</translation>
    </message>
    <message numerus="yes">
        <source>Checking %Ln media files</source>
        <translation>
            <numerusform>Vérification de %Ln fichier multimédia</numerusform>
            <numerusform>Vérification de %Ln fichiers multimédias</numerusform>
        </translation>
    </message>
    <message>
        <source>Not enough free space on the library&apos;s volume</source>
        <translation>Espace libre insuffisant sur le volume de la médiathèque</translation>
    </message>
    <message>
        <source>The download needs %1 and %2 are kept free, but only %3 are free.</source>
        <translation>Le téléchargement nécessite %1 et %2 doivent rester libres, mais seuls %3 sont libres.</translation>
    </message>
    <message>
        <source>Free space: %1</source>
        <translation>Espace libre : %1</translation>
    </message>
    <message>
        <source>%1, through the hall mirror %2</source>
        <translation>%1, via le miroir de la salle %2</translation>
    </message>
    <message>
        <source>Another update of this library is running (pid %1)</source>
        <translation>Une autre mise à jour de cette médiathèque est en cours (PID %1)</translation>
    </message>
    <message>
        <source>Media Distribution is on hold, try again later</source>
        <translation>La distribution des médias est suspendue, réessayez plus tard</translation>
    </message>
    <message>
        <source>it refused this installation&apos;s password</source>
        <translation>il a refusé le mot de passe de cette installation</translation>
    </message>
    <message>
        <source>The hall mirror %1 was left out: %2; the files come from the media server</source>
        <translation>Le miroir de la salle %1 a été écarté : %2 ; les fichiers viennent du serveur de médias</translation>
    </message>
    <message>
        <source>marker file: %1; the media file waits for it</source>
        <translation>fichier marqueur : %1 ; le fichier multimédia l&apos;attend</translation>
    </message>
    <message>
        <source>marker file: %1</source>
        <translation>fichier marqueur : %1</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message numerus="yes">
        <source>%Ln days</source>
        <translation>
            <numerusform>%Ln jour</numerusform>
            <numerusform>%Ln jours</numerusform>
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
            <numerusform>À télécharger : %1 sur %Ln fichier</numerusform>
            <numerusform>À télécharger : %1 sur %Ln fichiers</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln files, remaining %2</source>
        <translation>
            <numerusform>%1 sur %Ln fichier, reste %2</numerusform>
            <numerusform>%1 sur %Ln fichiers, reste %2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln files done, %2 of %3, %4/s, %5 left</source>
        <translation>
            <numerusform>%1 sur %Ln fichier terminé, %2 sur %3, %4/s, reste %5</numerusform>
            <numerusform>%1 sur %Ln fichiers terminés, %2 sur %3, %4/s, reste %5</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln files done, %2 of %3</source>
        <translation>
            <numerusform>%1 sur %Ln fichier terminé, %2 sur %3</numerusform>
            <numerusform>%1 sur %Ln fichiers terminés, %2 sur %3</numerusform>
        </translation>
    </message>
    <message>
        <source>not fetched</source>
        <translation>non récupéré</translation>
    </message>
    <message>
        <source>The library is up to date.</source>
        <translation>La médiathèque est à jour.</translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %n files could not be downloaded; the Problem column says why.</source>
        <translation>
            <numerusform>La médiathèque n&apos;est pas à jour : %n fichier n&apos;a pas pu être téléchargé ; la colonne « Problème » en indique la raison.</numerusform>
            <numerusform>La médiathèque n&apos;est pas à jour : %n fichiers n&apos;ont pas pu être téléchargés ; la colonne « Problème » en indique la raison.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %n files still to download.</source>
        <translation>
            <numerusform>La médiathèque n&apos;est pas à jour : %n fichier reste à télécharger.</numerusform>
            <numerusform>La médiathèque n&apos;est pas à jour : %n fichiers restent à télécharger.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %n obsolete files still to remove.</source>
        <translation>
            <numerusform>La médiathèque n&apos;est pas à jour : %n fichier obsolète reste à supprimer.</numerusform>
            <numerusform>La médiathèque n&apos;est pas à jour : %n fichiers obsolètes restent à supprimer.</numerusform>
        </translation>
    </message>
    <message>
        <source>The library is not up to date: there is not enough free space for the download.</source>
        <translation>La médiathèque n&apos;est pas à jour : l&apos;espace libre est insuffisant pour le téléchargement.</translation>
    </message>
    <message numerus="yes">
        <source>Files and/or directories to be removed: %Ln</source>
        <translation>
            <numerusform>À supprimer : %Ln fichier ou dossier</numerusform>
            <numerusform>À supprimer : %Ln fichiers et/ou dossiers</numerusform>
        </translation>
    </message>
    <message>
        <source> (kept until every file has been downloaded)</source>
        <translation> (conservés tant que tous les fichiers ne sont pas téléchargés)</translation>
    </message>
    <message>
        <source>Library: %1 (%2, %3)</source>
        <translation>Médiathèque : %1 (%2, %3)</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>The distribution server %1 cannot be reached: %2; trying again</source>
        <translation>Le serveur de distribution %1 est injoignable : %2 ; nouvelle tentative</translation>
    </message>
    <message>
        <source>no answer from the distribution server %1 within %2 s</source>
        <translation>pas de réponse du serveur de distribution %1 en %2 s</translation>
    </message>
    <message>
        <source>no answer to the media-server request from the distribution server %1 within %2 s</source>
        <translation>pas de réponse du serveur de distribution %1 à la demande de serveur de médias en %2 s</translation>
    </message>
    <message>
        <source>the check-in</source>
        <translation>l&apos;annonce</translation>
    </message>
    <message>
        <source>the media-server request</source>
        <translation>la demande de serveur de médias</translation>
    </message>
    <message>
        <source>Waiting for the distribution server %1: no answer to %2 for %3 (sent %4 times); asking again in %5</source>
        <translation>En attente du serveur de distribution %1 : pas de réponse à %2 depuis %3 (%4 envois) ; nouvelle demande dans %5</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>oui</translation>
    </message>
    <message>
        <source>no</source>
        <translation>non</translation>
    </message>
    <message>
        <source>no approval from the distribution server %1 within %2 s (approved: %3, enabled: %4)</source>
        <translation>pas d&apos;approbation du serveur de distribution %1 en %2 s (approuvé : %3, activé : %4)</translation>
    </message>
    <message>
        <source>Waiting for the distribution server %1 to approve this installation (approved: %2, enabled: %3)</source>
        <translation>En attente de l&apos;approbation de cette installation par le serveur de distribution %1 (approuvé : %2, activé : %3)</translation>
    </message>
    <message>
        <source>The system type is not chosen yet: choose it in Settings → Base Settings… (the configuration password opens them).</source>
        <translation>Le type de système n&apos;est pas encore choisi : choisissez-le dans Paramètres → Réglages de base… (le mot de passe de configuration y donne accès).</translation>
    </message>
</context>
<context>
    <name>UpdateRunner</name>
    <message numerus="yes">
        <source>%Ln files</source>
        <translation>
            <numerusform>%Ln fichier</numerusform>
            <numerusform>%Ln fichiers</numerusform>
        </translation>
    </message>
    <message>
        <source>the application did not start completely</source>
        <translation>l&apos;application n&apos;a pas démarré complètement</translation>
    </message>
    <message>
        <source>the base directory %1 is not usable (see --base-dir)</source>
        <translation>le dossier de base %1 n&apos;est pas utilisable (voir --base-dir)</translation>
    </message>
    <message>
        <source>Library: %1 (%2, %3)</source>
        <translation>Médiathèque : %1 (%2, %3)</translation>
    </message>
    <message>
        <source>Waiting for another update of this library (pid %1)</source>
        <translation>En attente d&apos;une autre mise à jour de cette médiathèque (PID %1)</translation>
    </message>
    <message>
        <source>another update of this library is running (pid %1)</source>
        <translation>une autre mise à jour de cette médiathèque est en cours (PID %1)</translation>
    </message>
    <message>
        <source>interrupted by %1; the library may not be up to date</source>
        <translation>interrompu par %1 ; la médiathèque n&apos;est peut-être pas à jour</translation>
    </message>
    <message>
        <source>the update stopped</source>
        <translation>la mise à jour s&apos;est arrêtée</translation>
    </message>
    <message>
        <source>To download: the database set; the files are checked after it.</source>
        <translation>À télécharger : le jeu de bases de données ; les fichiers sont vérifiés ensuite.</translation>
    </message>
    <message>
        <source>can&apos;t write the report to standard output: %1</source>
        <translation>impossible d&apos;écrire le rapport sur la sortie standard : %1</translation>
    </message>
    <message>
        <source>the library at %1 is not laid out yet; an update without --check-only creates it</source>
        <translation>la médiathèque dans %1 n&apos;est pas encore créée ; une mise à jour sans --check-only la crée</translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %Ln files to download (%1), %2 to remove.</source>
        <translation>
            <numerusform>La médiathèque n&apos;est pas à jour : %Ln fichier à télécharger (%1), %2 à supprimer.</numerusform>
            <numerusform>La médiathèque n&apos;est pas à jour : %Ln fichiers à télécharger (%1), %2 à supprimer.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is up to date: %Ln files.</source>
        <translation>
            <numerusform>La médiathèque est à jour : %Ln fichier.</numerusform>
            <numerusform>La médiathèque est à jour : %Ln fichiers.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Checked %Ln files: nothing to download or remove.</source>
        <translation>
            <numerusform>%Ln fichier vérifié : rien à télécharger ni à supprimer.</numerusform>
            <numerusform>%Ln fichiers vérifiés : rien à télécharger ni à supprimer.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Checked %Ln files: %1 to download (%2), %3 to remove.</source>
        <translation>
            <numerusform>%Ln fichier vérifié : %1 à télécharger (%2), %3 à supprimer.</numerusform>
            <numerusform>%Ln fichiers vérifiés : %1 à télécharger (%2), %3 à supprimer.</numerusform>
        </translation>
    </message>
    <message>
        <source>  FAILED   %1</source>
        <translation>  ÉCHEC    %1</translation>
    </message>
    <message>
        <source>  FAILED   %1: %2</source>
        <translation>  ÉCHEC    %1 : %2</translation>
    </message>
    <message>
        <source>From the hall mirror %1: %2, from the media server: %3</source>
        <translation>Depuis le miroir de la salle %1 : %2, depuis le serveur de médias : %3</translation>
    </message>
    <message>
        <source>, from the publisher: %1</source>
        <translation>, de l&apos;éditeur : %1</translation>
    </message>
    <message>
        <source>  removed  %1</source>
        <translation>  supprimé %1</translation>
    </message>
    <message numerus="yes">
        <source>Removed %Ln obsolete files.</source>
        <translation>
            <numerusform>%Ln fichier obsolète supprimé.</numerusform>
            <numerusform>%Ln fichiers obsolètes supprimés.</numerusform>
        </translation>
    </message>
    <message>
        <source>Checking again to confirm the result</source>
        <translation>Nouvelle vérification pour confirmer le résultat</translation>
    </message>
    <message>
        <source>the download did not start: not enough free space on the library&apos;s volume: %1</source>
        <translation>le téléchargement n&apos;a pas démarré : espace libre insuffisant sur le volume de la médiathèque : %1</translation>
    </message>
    <message numerus="yes">
        <source>The library is up to date: %Ln files in %1.</source>
        <translation>
            <numerusform>La médiathèque est à jour : %Ln fichier dans %1.</numerusform>
            <numerusform>La médiathèque est à jour : %Ln fichiers dans %1.</numerusform>
        </translation>
    </message>
    <message>
        <source>  not removed: %1</source>
        <translation>  non supprimé : %1</translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded</source>
        <translation>
            <numerusform>%Ln fichier n&apos;a pas pu être téléchargé</numerusform>
            <numerusform>%Ln fichiers n&apos;ont pas pu être téléchargés</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded (last cause: %1)</source>
        <translation>
            <numerusform>%Ln fichier n&apos;a pas pu être téléchargé (dernière cause : %1)</numerusform>
            <numerusform>%Ln fichiers n&apos;ont pas pu être téléchargés (dernière cause : %1)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln obsolete files remain</source>
        <translation>
            <numerusform>%Ln fichier obsolète reste</numerusform>
            <numerusform>%Ln fichiers obsolètes restent</numerusform>
        </translation>
    </message>
    <message>
        <source>the library is not up to date: %1</source>
        <translation>la médiathèque n&apos;est pas à jour : %1</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>marker file not fetched</source>
        <translation>fichier marqueur non récupéré</translation>
    </message>
    <message>
        <source>media file not fetched</source>
        <translation>fichier multimédia non récupéré</translation>
    </message>
    <message>
        <source>  done     %1 (%2)</source>
        <translation>  terminé  %1 (%2)</translation>
    </message>
    <message>
        <source>: %1 failed (attempt %2)</source>
        <translation> : échec de %1 (tentative %2)</translation>
    </message>
    <message>
        <source>: %1 failed (attempt %2: %3)</source>
        <translation> : échec de %1 (tentative %2 : %3)</translation>
    </message>
    <message>
        <source>  not downloaded: %1</source>
        <translation>  non téléchargé : %1</translation>
    </message>
    <message>
        <source>the distribution server %1 cannot be reached: %2 (for %3 s)</source>
        <translation>le serveur de distribution %1 est injoignable : %2 (depuis %3 s)</translation>
    </message>
    <message>
        <source>no answer from the distribution server %1 within %2 s</source>
        <translation>pas de réponse du serveur de distribution %1 en %2 s</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>oui</translation>
    </message>
    <message>
        <source>no</source>
        <translation>non</translation>
    </message>
    <message>
        <source>no approval from the distribution server %1 within %2 s (approved: %3, enabled: %4)</source>
        <translation>pas d&apos;approbation du serveur de distribution %1 en %2 s (approuvé : %3, activé : %4)</translation>
    </message>
    <message>
        <source>the database set did not arrive within %1 s</source>
        <translation>le jeu de bases de données n&apos;est pas arrivé en %1 s</translation>
    </message>
    <message>
        <source>the check did not finish within %1 s</source>
        <translation>la vérification ne s&apos;est pas terminée en %1 s</translation>
    </message>
    <message>
        <source>no byte downloaded for %1 s</source>
        <translation>aucun octet téléchargé depuis %1 s</translation>
    </message>
    <message>
        <source>nothing moved for %1 s</source>
        <translation>rien n&apos;a avancé depuis %1 s</translation>
    </message>
    <message>
        <source>the run&apos;s time limit of %1 s ran out</source>
        <translation>la durée limite de l&apos;exécution (%1 s) est écoulée</translation>
    </message>
    <message>
        <source>Confirming: </source>
        <translation>Confirmation : </translation>
    </message>
    <message>
        <source>Waiting for approval by the distribution server %1:%2</source>
        <translation>En attente de l&apos;approbation du serveur de distribution %1:%2</translation>
    </message>
    <message>
        <source>Waiting for the distribution server to name the media server</source>
        <translation>En attente du serveur de médias désigné par le serveur de distribution</translation>
    </message>
    <message>
        <source>Fetching the database set</source>
        <translation>Récupération du jeu de bases de données</translation>
    </message>
    <message>
        <source>: %1 (%2)</source>
        <translation> : %1 (%2)</translation>
    </message>
    <message numerus="yes">
        <source>Checking %Ln media files</source>
        <translation>
            <numerusform>Vérification de %Ln fichier multimédia</numerusform>
            <numerusform>Vérification de %Ln fichiers multimédias</numerusform>
        </translation>
    </message>
    <message>
        <source>Media Distribution is on hold, try again later</source>
        <translation>La distribution des médias est suspendue, réessayez plus tard</translation>
    </message>
    <message>
        <source>Media server: %1</source>
        <translation>Serveur de médias : %1</translation>
    </message>
    <message>
        <source>the database set could not be fetched from the media server: %1 failed</source>
        <translation>impossible de récupérer le jeu de bases de données sur le serveur de médias : échec de %1</translation>
    </message>
    <message>
        <source>the database set could not be fetched from the media server: %1 failed: %2</source>
        <translation>impossible de récupérer le jeu de bases de données sur le serveur de médias : échec de %1 : %2</translation>
    </message>
    <message>
        <source>the media database lists no files</source>
        <translation>la base de données des médias ne répertorie aucun fichier</translation>
    </message>
    <message>
        <source>Nothing to download or remove.</source>
        <translation>Rien à télécharger ni à supprimer.</translation>
    </message>
    <message numerus="yes">
        <source>To download: %Ln files, %1</source>
        <translation>
            <numerusform>À télécharger : %Ln fichier, %1</numerusform>
            <numerusform>À télécharger : %Ln fichiers, %1</numerusform>
        </translation>
    </message>
    <message>
        <source>changed</source>
        <translation>modifié</translation>
    </message>
    <message>
        <source>missing</source>
        <translation>manquant</translation>
    </message>
    <message>
        <source>marker changed</source>
        <translation>marqueur modifié</translation>
    </message>
    <message>
        <source>marker missing</source>
        <translation>marqueur manquant</translation>
    </message>
    <message>
        <source>To remove: %1</source>
        <translation>À supprimer : %1</translation>
    </message>
    <message>
        <source>  fetched  %1 (%2)</source>
        <translation>  récupéré %1 (%2)</translation>
    </message>
    <message>
        <source>the base directory %1 is not usable: %2 (see --base-dir)</source>
        <translation>le dossier de base %1 n&apos;est pas utilisable : %2 (voir --base-dir)</translation>
    </message>
    <message numerus="yes">
        <source>%Ln obsolete files remain (they are removed once every file has been downloaded)</source>
        <translation>
            <numerusform>%Ln fichier obsolète reste (il sera supprimé une fois tous les fichiers téléchargés)</numerusform>
            <numerusform>%Ln fichiers obsolètes restent (ils seront supprimés une fois tous les fichiers téléchargés)</numerusform>
        </translation>
    </message>
    <message>
        <source> failed (attempt %1: %2), next attempt in %3 s</source>
        <translation> a échoué (tentative %1 : %2), nouvelle tentative dans %3 s</translation>
    </message>
    <message numerus="yes">
        <source>; %Ln files were left for the next run</source>
        <translation>
            <numerusform> ; %Ln fichier a été laissé pour la prochaine exécution</numerusform>
            <numerusform> ; %Ln fichiers ont été laissés pour la prochaine exécution</numerusform>
        </translation>
    </message>
    <message>
        <source>: %1</source>
        <translation> : %1</translation>
    </message>
</context>
<context>
    <name>XMLFile</name>
    <message>
        <source>Zelvo - Unreadable Settings File</source>
        <translation>Zelvo - Fichier de réglages illisible</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>The deployment settings cannot be read</source>
        <translation>Impossible de lire les réglages de déploiement</translation>
    </message>
</context>
<context>
    <name>zelvo-update</name>
    <message>
        <source>no record of an update in %1</source>
        <translation>aucun rapport de mise à jour dans %1</translation>
    </message>
    <message>
        <source>Try &apos;zelvo-update --help&apos;.</source>
        <translation>Essayez « zelvo-update --help ».</translation>
    </message>
    <message>
        <source>not configured: no distribution host (distribution/host in %1) and no system configuration (%2)</source>
        <translation>non configuré : aucun hôte de distribution (distribution/host dans %1) et aucune configuration système (%2)</translation>
    </message>
    <message>
        <source>no system type is chosen yet (there is no %1): choose one with --system-type KH, AH, DC or Personal on this run, or in the desktop program&apos;s preferences (Settings → Base Settings…); nothing was created or changed</source>
        <translation>aucun type de système n&apos;est encore choisi (%1 n&apos;existe pas) : choisissez-en un avec --system-type KH, AH, DC ou Personal lors de cette exécution, ou dans les préférences du programme de bureau (Paramètres → Réglages de base…) ; rien n&apos;a été créé ni modifié</translation>
    </message>
</context>
<context>
    <name>zelvo-updater</name>
    <message>
        <source>Show this help.</source>
        <translation>Affiche cette aide.</translation>
    </message>
    <message>
        <source>Show the version.</source>
        <translation>Affiche la version.</translation>
    </message>
    <message>
        <source>Deployment settings file.</source>
        <translation>Fichier des réglages de déploiement.</translation>
    </message>
    <message>
        <source>Mirror the log to standard error.</source>
        <translation>Recopie le journal sur la sortie d&apos;erreur standard.</translation>
    </message>
    <message>
        <source>Keeps the congregation&apos;s media library up to date.</source>
        <translation>Tient à jour la médiathèque de la congrégation.</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>argument inattendu « %1 »</translation>
    </message>
    <message>
        <source>Try &apos;zelvo-updater --help&apos;.</source>
        <translation>Essayez « zelvo-updater --help ».</translation>
    </message>
</context>
</TS>
