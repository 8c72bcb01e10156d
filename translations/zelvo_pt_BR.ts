<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR" sourcelanguage="en_US">
<context>
    <name>ArrangedFilesModel</name>
    <message>
        <source>Download the file</source>
        <translation>Baixar o arquivo</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nome</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Tipo</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Pasta</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Tamanho</translation>
    </message>
    <message>
        <source>Modified</source>
        <translation>Modificado</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Categoria</translation>
    </message>
    <message>
        <source>Book</source>
        <translation>Livro</translation>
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
        <translation>Cântico</translation>
    </message>
    <message>
        <source>Why the file could not be downloaded in this update</source>
        <translation>Por que o arquivo não pôde ser baixado nesta atualização</translation>
    </message>
    <message>
        <source>Problem</source>
        <translation>Problema</translation>
    </message>
    <message>
        <source>Not downloaded: %1</source>
        <translation>Não baixado: %1</translation>
    </message>
</context>
<context>
    <name>CliOptions</name>
    <message>
        <source>Brings the media library up to date: checks in with the distribution server, fetches the
databases when they are out of date, downloads what is missing or not current, removes what
the databases no longer list, and checks again.</source>
        <translation>Atualiza a biblioteca de mídia: registra-se no servidor de distribuição, obtém os bancos de
dados quando estão desatualizados, baixa o que falta ou não está atualizado, remove o que os
bancos de dados não listam mais e verifica novamente.</translation>
    </message>
    <message>
        <source>Exit status: 0 up to date; 1 not up to date (the reason is on standard error);
2 wrong usage or configuration; 3 the distribution server does not answer;
4 --check-only found work to do; 5 the media server cannot be reached;
6 the media server denied the credential; 7 distribution is on hold; 8 inconsistent database set;
130 after SIGINT, 143 after SIGTERM.</source>
        <translation>Status de saída: 0 atualizada; 1 não atualizada (o motivo aparece na saída de erro padrão);
2 uso ou configuração incorretos; 3 o servidor de distribuição não responde;
4 --check-only encontrou trabalho a fazer; 5 o servidor de mídia está inacessível;
6 o servidor de mídia recusou as credenciais; 7 a distribuição está suspensa; 8 conjunto de bancos de dados inconsistente;
130 após SIGINT, 143 após SIGTERM.</translation>
    </message>
    <message>
        <source>Show this help.</source>
        <translation>Mostra esta ajuda.</translation>
    </message>
    <message>
        <source>Show the version.</source>
        <translation>Mostra a versão.</translation>
    </message>
    <message>
        <source>Deployment settings file (default $ZELVO_CONFIG, else /etc/zelvo/zelvo.conf).</source>
        <translation>Arquivo de configurações de implantação (padrão $ZELVO_CONFIG; senão, /etc/zelvo/zelvo.conf).</translation>
    </message>
    <message>
        <source>Stop after the check and print what would be downloaded and removed.</source>
        <translation>Para após a verificação e mostra o que seria baixado e removido.</translation>
    </message>
    <message>
        <source>Give up when nothing has moved for this long (default 300).</source>
        <translation>Desiste quando nada avançou durante esse tempo (padrão 300).</translation>
    </message>
    <message>
        <source>End the run after this long, however much moves (default timing/maxTime; 0: no limit).</source>
        <translation>Encerra a execução após esse tempo, não importa quanto avance (padrão timing/maxTime; 0: sem limite).</translation>
    </message>
    <message>
        <source>Set and save the library&apos;s base directory.</source>
        <translation>Define e salva o diretório base da biblioteca.</translation>
    </message>
    <message>
        <source>Set and save the system type: KH, AH, DC or Personal.</source>
        <translation>Define e salva o tipo de sistema: KH, AH, DC ou Personal.</translation>
    </message>
    <message>
        <source>Set and save the sign language (e.g. ASL).</source>
        <translation>Define e salva a língua de sinais (por exemplo, ASL).</translation>
    </message>
    <message>
        <source>Download at most RATE bytes a second, all files together (k, M, G: powers of 1024, as in 500k or 2M; 0: no limit). Overrides transfers/maxRate.</source>
        <translation>Baixa no máximo RATE bytes por segundo, todos os arquivos juntos (k, M, G: potências de 1024, como 500k ou 2M; 0: sem limite). Substitui transfers/maxRate.</translation>
    </message>
    <message>
        <source>Ask this hall mirror first for every file (http://HOST[:PORT]/). Overrides mediaServer/mirror.</source>
        <translation>Pede cada arquivo primeiro a este espelho do salão (http://HOST[:PORT]/). Substitui mediaServer/mirror.</translation>
    </message>
    <message>
        <source>Print only errors and the result.</source>
        <translation>Mostra apenas os erros e o resultado.</translation>
    </message>
    <message>
        <source>Also mirror the log to standard error.</source>
        <translation>Copia também o log na saída de erro padrão.</translation>
    </message>
    <message>
        <source>Print how the last update ended and what the last check found; exit 0 only when the last update left the library up to date.</source>
        <translation>Mostra como terminou a última atualização e o que a última verificação encontrou; sai com 0 somente se a última atualização deixou a biblioteca atualizada.</translation>
    </message>
    <message>
        <source>With --status: print the record as JSON.</source>
        <translation>Com --status: mostra o registro em JSON.</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>argumento inesperado “%1”</translation>
    </message>
    <message>
        <source>--config needs a file</source>
        <translation>--config precisa de um arquivo</translation>
    </message>
    <message>
        <source>--timeout needs a number of seconds above 0, not &apos;%1&apos;</source>
        <translation>--timeout precisa de um número de segundos maior que 0, não “%1”</translation>
    </message>
    <message>
        <source>--max-time needs a number of seconds (0: no limit), not &apos;%1&apos;</source>
        <translation>--max-time precisa de um número de segundos (0: sem limite), não “%1”</translation>
    </message>
    <message>
        <source>--limit-rate needs bytes a second such as 500k or 2M, not &apos;%1&apos;</source>
        <translation>--limit-rate precisa de bytes por segundo, como 500k ou 2M, não “%1”</translation>
    </message>
    <message>
        <source>--mirror needs an http:// or https:// URL with a host and no credential, not &apos;%1&apos;</source>
        <translation>--mirror precisa de uma URL http:// ou https:// com um host e sem credenciais, não “%1”</translation>
    </message>
    <message>
        <source>--base-dir needs a directory</source>
        <translation>--base-dir precisa de um diretório</translation>
    </message>
    <message>
        <source>--system-type must be KH, AH, DC or Personal, not &apos;%1&apos;</source>
        <translation>--system-type deve ser KH, AH, DC ou Personal, não “%1”</translation>
    </message>
    <message>
        <source>--language needs an abbreviation such as ASL, not &apos;%1&apos;</source>
        <translation>--language precisa de uma abreviação como ASL, não “%1”</translation>
    </message>
    <message>
        <source>--json goes with --status</source>
        <translation>--json é usado com --status</translation>
    </message>
    <message>
        <source>--status only reads the last update&apos;s record</source>
        <translation>--status apenas lê o registro da última atualização</translation>
    </message>
    <message>
        <source>--quiet and --verbose exclude each other</source>
        <translation>--quiet e --verbose são mutuamente exclusivos</translation>
    </message>
    <message>
        <source>How the library&apos;s files are made: &quot;service&quot; (through the running helper, for an account that is not root) or &quot;inprocess&quot; (default). Overrides helper/mode.</source>
        <translation>Como os arquivos da biblioteca são criados: “service” (pelo serviço auxiliar em execução, para uma conta que não é root) ou “inprocess” (padrão). Substitui helper/mode.</translation>
    </message>
    <message>
        <source>--helper must be service or inprocess, not &apos;%1&apos;</source>
        <translation>--helper deve ser service ou inprocess, não “%1”</translation>
    </message>
</context>
<context>
    <name>DatabasesMgr</name>
    <message>
        <source>Downloading databases...</source>
        <translation>Baixando bancos de dados...</translation>
    </message>
</context>
<context>
    <name>DeploymentSettings</name>
    <message>
        <source>Some deployment settings were ignored</source>
        <translation>Algumas configurações de implantação foram ignoradas</translation>
    </message>
</context>
<context>
    <name>Downloader</name>
    <message>
        <source>The media server refused this installation&apos;s password. Ask the administrator to check %1.</source>
        <translation>O servidor de mídia recusou a senha desta instalação. Peça ao administrador que verifique %1.</translation>
    </message>
    <message>
        <source>The hall mirror refused this installation&apos;s password. Ask the administrator to check %1.</source>
        <translation>O espelho do salão recusou a senha desta instalação. Peça ao administrador que verifique %1.</translation>
    </message>
    <message>
        <source>Download failed even after retries, try again later</source>
        <translation>O download falhou mesmo após novas tentativas; tente novamente mais tarde</translation>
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
        <translation>OK</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>Falha no download</translation>
    </message>
</context>
<context>
    <name>LastUpdateRep</name>
    <message>
        <source>up to date</source>
        <translation>atualizada</translation>
    </message>
    <message>
        <source>failed downloads</source>
        <translation>downloads com falha</translation>
    </message>
    <message>
        <source>work left undone</source>
        <translation>trabalho pendente</translation>
    </message>
    <message>
        <source>not enough free space</source>
        <translation>espaço livre insuficiente</translation>
    </message>
    <message>
        <source>on hold</source>
        <translation>suspensa</translation>
    </message>
    <message>
        <source>inconsistent database set</source>
        <translation>conjunto de bancos de dados inconsistente</translation>
    </message>
    <message>
        <source>databases not fetched</source>
        <translation>bancos de dados não obtidos</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>sem resposta</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>cancelada</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>interrompida</translation>
    </message>
    <message>
        <source>no update recorded</source>
        <translation>nenhuma atualização registrada</translation>
    </message>
    <message>
        <source>Last update: %1 — %2</source>
        <translation>Última atualização: %1 — %2</translation>
    </message>
    <message numerus="yes">
        <source>%Ln files to download (%1), %2 to remove</source>
        <translation>
            <numerusform>%Ln arquivo a baixar (%1), %2 a remover</numerusform>
            <numerusform>%Ln arquivos a baixar (%1), %2 a remover</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Last check: %1 — %2</source>
        <translation>Última verificação: %1 — %2</translation>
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
        <translation>&amp;Arquivo</translation>
    </message>
    <message>
        <source>&amp;Update</source>
        <translation>A&amp;tualização</translation>
    </message>
    <message>
        <source>Se&amp;ttings</source>
        <translation>&amp;Configurações</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>&amp;Janela</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>Aj&amp;uda</translation>
    </message>
    <message>
        <source>&amp;Close Window</source>
        <translation>&amp;Fechar janela</translation>
    </message>
    <message>
        <source>Ctrl+W</source>
        <translation>Ctrl+W</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Sair</translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation>Ctrl+Q</translation>
    </message>
    <message>
        <source>&amp;Check for Updates</source>
        <translation>&amp;Verificar atualizações</translation>
    </message>
    <message>
        <source>Ctrl+R</source>
        <translation>Ctrl+R</translation>
    </message>
    <message>
        <source>&amp;Start Download</source>
        <translation>&amp;Iniciar download</translation>
    </message>
    <message>
        <source>Ctrl+D</source>
        <translation>Ctrl+D</translation>
    </message>
    <message>
        <source>&amp;Base Settings…</source>
        <translation>Configurações &amp;básicas…</translation>
    </message>
    <message>
        <source>Ctrl+,</source>
        <translation>Ctrl+,</translation>
    </message>
    <message>
        <source>&amp;Media Update</source>
        <translation>Atualização de &amp;mídia</translation>
    </message>
    <message>
        <source>Ctrl+1</source>
        <translation>Ctrl+1</translation>
    </message>
    <message>
        <source>&amp;About Zelvo Media Updater</source>
        <translation>&amp;Sobre o Zelvo Media Updater</translation>
    </message>
    <message>
        <source>Zelvo Media Updater: update incomplete</source>
        <translation>Zelvo Media Updater: atualização incompleta</translation>
    </message>
    <message>
        <source>About Zelvo Media Updater</source>
        <translation>Sobre o Zelvo Media Updater</translation>
    </message>
    <message>
        <source>&lt;b&gt;Zelvo Media Updater&lt;/b&gt; %1&lt;p&gt;Keeps the congregation&apos;s library of sign-language media up to date.&lt;/p&gt;</source>
        <translation>&lt;b&gt;Zelvo Media Updater&lt;/b&gt; %1&lt;p&gt;Mantém atualizada a biblioteca de mídia em língua de sinais da congregação.&lt;/p&gt;</translation>
    </message>
</context>
<context>
    <name>MediaMgr</name>
    <message>
        <source>ERROR: the database set from the media server is not usable: %1</source>
        <translation>ERRO: o conjunto de bancos de dados do servidor de mídia não pode ser usado: %1</translation>
    </message>
    <message>
        <source>ERROR: Downloaded inconsistent database set</source>
        <translation>ERRO: o conjunto de bancos de dados baixado é inconsistente</translation>
    </message>
</context>
<context>
    <name>NuvekHelperMgr</name>
    <message>
        <source>Zelvo - No Access to the Shared Library</source>
        <translation>Zelvo - Sem acesso à biblioteca compartilhada</translation>
    </message>
    <message>
        <source>The account %1 may not join the group %2 that shares the media library. An administrator must run:
%3</source>
        <translation>A conta %1 não pode entrar no grupo %2, que compartilha a biblioteca de mídia. Um administrador precisa executar:
%3</translation>
    </message>
    <message>
        <source>Zelvo - Library Not Shared</source>
        <translation>Zelvo - Biblioteca não compartilhada</translation>
    </message>
    <message>
        <source>Without the helper service the files this program writes stay %1&apos;s own (mode 0644), not the group %2&apos;s. To share the library with the group, %3.</source>
        <translation>Sem o serviço auxiliar, os arquivos gravados por este programa continuam sendo de %1 (modo 0644), e não do grupo %2. Para compartilhar a biblioteca com o grupo: %3.</translation>
    </message>
    <message>
        <source>set mode=service in the [helper] section of the deployment settings (%1) to use the helper service that runs</source>
        <translation>defina mode=service na seção [helper] das configurações de implantação (%1) para usar o serviço auxiliar em execução</translation>
    </message>
    <message>
        <source>an administrator installs the helper service: sudo %1 --install --member %2</source>
        <translation>um administrador precisa instalar o serviço auxiliar: sudo %1 --install --member %2</translation>
    </message>
</context>
<context>
    <name>Password</name>
    <message>
        <source>Configuration Password</source>
        <translation>Senha de configuração</translation>
    </message>
    <message>
        <source>The base settings are protected. Enter the configuration password to change them.</source>
        <translation>As configurações básicas estão protegidas. Digite a senha de configuração para alterá-las.</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>&amp;Senha:</translation>
    </message>
</context>
<context>
    <name>Preferences</name>
    <message>
        <source>Base Settings</source>
        <translation>Configurações básicas</translation>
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
        <translation>Pessoal</translation>
    </message>
    <message>
        <source>KH — meeting hall</source>
        <translation>KH — salão de reuniões</translation>
    </message>
    <message>
        <source>AH — assembly venue</source>
        <translation>AH — local de assembleias</translation>
    </message>
    <message>
        <source>DC — distribution centre</source>
        <translation>DC — centro de distribuição</translation>
    </message>
    <message>
        <source>Sign &amp;language:</source>
        <translation>&amp;Língua de sinais:</translation>
    </message>
    <message>
        <source>&amp;Base directory:</source>
        <translation>Diretório &amp;base:</translation>
    </message>
    <message>
        <source>/srv/zelvo</source>
        <translation>/srv/zelvo</translation>
    </message>
    <message>
        <source>C&amp;hoose…</source>
        <translation>&amp;Escolher…</translation>
    </message>
    <message>
        <source>New &amp;password:</source>
        <translation>Nova &amp;senha:</translation>
    </message>
    <message>
        <source>Leave empty to keep the current password</source>
        <translation>Deixe em branco para manter a senha atual</translation>
    </message>
    <message>
        <source>Identification</source>
        <translation>Identificação</translation>
    </message>
    <message>
        <source>Con&amp;gregation:</source>
        <translation>&amp;Congregação:</translation>
    </message>
    <message>
        <source>System &amp;name:</source>
        <translation>&amp;Nome do sistema:</translation>
    </message>
    <message>
        <source>C&amp;ity:</source>
        <translation>C&amp;idade:</translation>
    </message>
    <message>
        <source>State or pro&amp;vince:</source>
        <translation>Estado ou pro&amp;víncia:</translation>
    </message>
    <message>
        <source>Co&amp;untry:</source>
        <translation>&amp;País:</translation>
    </message>
    <message>
        <source>Coordinator &amp;e-mail:</source>
        <translation>E-&amp;mail do coordenador:</translation>
    </message>
    <message>
        <source>N&amp;otes:</source>
        <translation>&amp;Observações:</translation>
    </message>
    <message>
        <source>Sent with the authorization request</source>
        <translation>Enviado com a solicitação de autorização</translation>
    </message>
    <message>
        <source>Saving sends an authorization request for this system to the distribution server. A new base directory or language takes effect at the next start.</source>
        <translation>Ao salvar, uma solicitação de autorização deste sistema é enviada ao servidor de distribuição. Um novo diretório base ou idioma passa a valer na próxima inicialização.</translation>
    </message>
    <message>
        <source>New password &amp;again:</source>
        <translation>Con&amp;firmar senha:</translation>
    </message>
    <message>
        <source>The same password once more</source>
        <translation>A mesma senha mais uma vez</translation>
    </message>
</context>
<context>
    <name>PreferencesView</name>
    <message>
        <source>Base Directory of the Media Library</source>
        <translation>Diretório base da biblioteca de mídia</translation>
    </message>
</context>
<context>
    <name>PreferencesWinCon</name>
    <message>
        <source>Personal</source>
        <translation>Pessoal</translation>
    </message>
    <message>
        <source>KH — meeting hall</source>
        <translation>KH — salão de reuniões</translation>
    </message>
    <message>
        <source>AH — assembly venue</source>
        <translation>AH — local de assembleias</translation>
    </message>
    <message>
        <source>DC — distribution centre</source>
        <translation>DC — centro de distribuição</translation>
    </message>
    <message>
        <source>This installation still uses the factory password: choose a new one below, so that only its administrators can change these settings.</source>
        <translation>Esta instalação ainda usa a senha de fábrica: escolha uma nova abaixo, para que somente os administradores dela possam alterar estas configurações.</translation>
    </message>
    <message>
        <source>The two new passwords differ: type the same password in both fields, or leave both empty to keep the current one.</source>
        <translation>As duas senhas novas são diferentes: digite a mesma senha nos dois campos ou deixe ambos em branco para manter a atual.</translation>
    </message>
</context>
<context>
    <name>Progress</name>
    <message>
        <source>Zelvo Media Updater: Progress</source>
        <translation>Zelvo Media Updater: progresso</translation>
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
        <translation>[opções]</translation>
    </message>
    <message>
        <source>Options:</source>
        <translation>Opções:</translation>
    </message>
    <message>
        <source>Unknown option &apos;%1&apos;.</source>
        <translation>Opção desconhecida “%1”.</translation>
    </message>
    <message>
        <source>Unknown options: %1.</source>
        <translation>Opções desconhecidas: %1.</translation>
    </message>
    <message>
        <source>Missing value after &apos;%1&apos;.</source>
        <translation>Falta um valor após “%1”.</translation>
    </message>
    <message>
        <source>Unexpected value after &apos;%1&apos;.</source>
        <translation>Valor inesperado após “%1”.</translation>
    </message>
</context>
<context>
    <name>SystemConfig</name>
    <message>
        <source>Zelvo - Invalid Base Directory</source>
        <translation>Zelvo - Diretório base inválido</translation>
    </message>
    <message>
        <source>The base directory is not configured: choose a full path in Base Settings.</source>
        <translation>O diretório base não está configurado: escolha um caminho completo em Configurações básicas.</translation>
    </message>
    <message>
        <source>The base directory %1 names no volume below %2.</source>
        <translation>O diretório base %1 não indica nenhum volume em %2.</translation>
    </message>
    <message>
        <source>The volume %1 that holds the base directory %2 is not available: connect or mount it.</source>
        <translation>O volume %1 que contém o diretório base %2 não está disponível: conecte-o ou monte-o.</translation>
    </message>
    <message>
        <source>The base directory %1 cannot be used: %2.</source>
        <translation>O diretório base %1 não pode ser usado: %2.</translation>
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
        <translation>faltam %1</translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation>Baixando %1</translation>
    </message>
    <message>
        <source>Downloading %1 files,</source>
        <translation>Baixando %1 arquivos,</translation>
    </message>
</context>
<context>
    <name>UnattendedNotice</name>
    <message numerus="yes">
        <source>%Ln files still to download</source>
        <translation>
            <numerusform>%Ln arquivo ainda a baixar</numerusform>
            <numerusform>%Ln arquivos ainda a baixar</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln obsolete entries still to remove</source>
        <translation>
            <numerusform>%Ln entrada obsoleta ainda a remover</numerusform>
            <numerusform>%Ln entradas obsoletas ainda a remover</numerusform>
        </translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded: %1 and %2 more.</source>
        <translation>
            <numerusform>Não foi possível baixar %Ln arquivo: %1 e mais %2.</numerusform>
            <numerusform>Não foi possível baixar %Ln arquivos: %1 e mais %2.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded: %1.</source>
        <translation>
            <numerusform>Não foi possível baixar %Ln arquivo: %1.</numerusform>
            <numerusform>Não foi possível baixar %Ln arquivos: %1.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source> %Ln obsolete entries are still to remove.</source>
        <translation>
            <numerusform> Ainda há %Ln entrada obsoleta a remover.</numerusform>
            <numerusform> Ainda há %Ln entradas obsoletas a remover.</numerusform>
        </translation>
    </message>
    <message>
        <source>The library is not up to date: %1.</source>
        <translation>A biblioteca não está atualizada: %1.</translation>
    </message>
    <message>
        <source>The download did not start for want of free space: %1.</source>
        <translation>O download não começou por falta de espaço livre: %1.</translation>
    </message>
    <message>
        <source>Media distribution is on hold; nothing was downloaded.</source>
        <translation>A distribuição de mídia está suspensa; nada foi baixado.</translation>
    </message>
    <message>
        <source>The media server&apos;s database set is inconsistent; nothing was downloaded.</source>
        <translation>O conjunto de bancos de dados do servidor de mídia está inconsistente; nada foi baixado.</translation>
    </message>
    <message>
        <source>The databases could not be fetched (%1).</source>
        <translation>Não foi possível obter os bancos de dados (%1).</translation>
    </message>
    <message>
        <source>No answer: %1.</source>
        <translation>Sem resposta: %1.</translation>
    </message>
    <message>
        <source> Left: %1.</source>
        <translation> Pendente: %1.</translation>
    </message>
</context>
<context>
    <name>UpdateMedia</name>
    <message>
        <source>Media Update</source>
        <translation>Atualização de mídia</translation>
    </message>
    <message>
        <source>Media server:</source>
        <translation>Servidor de mídia:</translation>
    </message>
    <message>
        <source>not known yet</source>
        <translation>ainda desconhecido</translation>
    </message>
    <message>
        <source>Files to &amp;download</source>
        <translation>Arquivos para &amp;baixar</translation>
    </message>
    <message>
        <source>Files and directories to &amp;remove</source>
        <translation>Arquivos e diretórios para &amp;remover</translation>
    </message>
    <message>
        <source>Start downloading &amp;automatically after each check</source>
        <translation>Iniciar o &amp;download automaticamente após cada verificação</translation>
    </message>
    <message>
        <source>&amp;Check</source>
        <translation>&amp;Verificar</translation>
    </message>
    <message>
        <source>Ask the distribution server and check every file of the library</source>
        <translation>Consulta o servidor de distribuição e verifica cada arquivo da biblioteca</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Iniciar</translation>
    </message>
    <message>
        <source>Download the chosen files</source>
        <translation>Baixa os arquivos escolhidos</translation>
    </message>
    <message>
        <source>Mar&amp;k Files for Download</source>
        <translation>&amp;Marcar arquivos para download</translation>
    </message>
    <message>
        <source>Mark all files, none, or the selected ones for the next download</source>
        <translation>Marca todos os arquivos, nenhum ou os selecionados para o próximo download</translation>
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
        <translation>Marcar &amp;selecionados</translation>
    </message>
    <message>
        <source>&amp;Unmark Selected</source>
        <translation>D&amp;esmarcar selecionados</translation>
    </message>
    <message>
        <source>Waiting for the distribution server</source>
        <translation>Aguardando o servidor de distribuição</translation>
    </message>
</context>
<context>
    <name>UpdateMediaView</name>
    <message>
        <source>Bible chapter</source>
        <translation>Capítulo da Bíblia</translation>
    </message>
    <message>
        <source>Bible verse</source>
        <translation>Versículo da Bíblia</translation>
    </message>
    <message>
        <source>Song</source>
        <translation>Cântico</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Imagem</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Outro</translation>
    </message>
</context>
<context>
    <name>UpdateMediaWinCon</name>
    <message>
        <source>Waiting for Media Server</source>
        <translation>Aguardando o servidor de mídia</translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation>Baixando %1</translation>
    </message>
    <message>
        <source>from the hall mirror %1</source>
        <translation>do espelho do salão %1</translation>
    </message>
    <message>
        <source>from %1</source>
        <translation>de %1</translation>
    </message>
    <message>
        <source>from volunteer server</source>
        <translation>de um servidor voluntário</translation>
    </message>
    <message>
        <source>Required space: %1</source>
        <translation>Espaço necessário: %1</translation>
    </message>
    <message numerus="yes">
        <source>Checking %Ln media files</source>
        <translation>
            <numerusform>Verificando %Ln arquivo de mídia</numerusform>
            <numerusform>Verificando %Ln arquivos de mídia</numerusform>
        </translation>
    </message>
    <message>
        <source>Not enough free space on the library&apos;s volume</source>
        <translation>Espaço livre insuficiente no volume da biblioteca</translation>
    </message>
    <message>
        <source>The download needs %1 and %2 are kept free, but only %3 are free.</source>
        <translation>O download precisa de %1 e %2 devem ficar livres, mas só há %3 livres.</translation>
    </message>
    <message>
        <source>Free space: %1</source>
        <translation>Espaço livre: %1</translation>
    </message>
    <message>
        <source>%1, through the hall mirror %2</source>
        <translation>%1, pelo espelho do salão %2</translation>
    </message>
    <message>
        <source>Another update of this library is running (pid %1)</source>
        <translation>Outra atualização desta biblioteca está em andamento (PID %1)</translation>
    </message>
    <message>
        <source>Media Distribution is on hold, try again later</source>
        <translation>A distribuição de mídia está suspensa; tente novamente mais tarde</translation>
    </message>
    <message>
        <source>it refused this installation&apos;s password</source>
        <translation>ele recusou a senha desta instalação</translation>
    </message>
    <message>
        <source>The hall mirror %1 was left out: %2; the files come from the media server</source>
        <translation>O espelho do salão %1 foi deixado de lado: %2; os arquivos vêm do servidor de mídia</translation>
    </message>
    <message>
        <source>marker file: %1; the media file waits for it</source>
        <translation>arquivo marcador: %1; o arquivo de mídia aguarda por ele</translation>
    </message>
    <message>
        <source>marker file: %1</source>
        <translation>arquivo marcador: %1</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message numerus="yes">
        <source>%Ln days</source>
        <translation>
            <numerusform>%Ln dia</numerusform>
            <numerusform>%Ln dias</numerusform>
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
            <numerusform>A baixar: %1 de %Ln arquivo</numerusform>
            <numerusform>A baixar: %1 de %Ln arquivos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln files, remaining %2</source>
        <translation>
            <numerusform>%1 de %Ln arquivo, faltam %2</numerusform>
            <numerusform>%1 de %Ln arquivos, faltam %2</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln files done, %2 of %3, %4/s, %5 left</source>
        <translation>
            <numerusform>%1 de %Ln arquivo concluído, %2 de %3, %4/s, faltam %5</numerusform>
            <numerusform>%1 de %Ln arquivos concluídos, %2 de %3, %4/s, faltam %5</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 of %Ln files done, %2 of %3</source>
        <translation>
            <numerusform>%1 de %Ln arquivo concluído, %2 de %3</numerusform>
            <numerusform>%1 de %Ln arquivos concluídos, %2 de %3</numerusform>
        </translation>
    </message>
    <message>
        <source>not fetched</source>
        <translation>não obtido</translation>
    </message>
    <message>
        <source>The library is up to date.</source>
        <translation>A biblioteca está atualizada.</translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %n files could not be downloaded; the Problem column says why.</source>
        <translation>
            <numerusform>A biblioteca não está atualizada: não foi possível baixar %n arquivo; a coluna “Problema” mostra o motivo.</numerusform>
            <numerusform>A biblioteca não está atualizada: não foi possível baixar %n arquivos; a coluna “Problema” mostra o motivo.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %n files still to download.</source>
        <translation>
            <numerusform>A biblioteca não está atualizada: ainda há %n arquivo a baixar.</numerusform>
            <numerusform>A biblioteca não está atualizada: ainda há %n arquivos a baixar.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %n obsolete files still to remove.</source>
        <translation>
            <numerusform>A biblioteca não está atualizada: ainda há %n arquivo obsoleto a remover.</numerusform>
            <numerusform>A biblioteca não está atualizada: ainda há %n arquivos obsoletos a remover.</numerusform>
        </translation>
    </message>
    <message>
        <source>The library is not up to date: there is not enough free space for the download.</source>
        <translation>A biblioteca não está atualizada: não há espaço livre suficiente para o download.</translation>
    </message>
    <message numerus="yes">
        <source>Files and/or directories to be removed: %Ln</source>
        <translation>
            <numerusform>A remover: %Ln arquivo ou diretório</numerusform>
            <numerusform>A remover: %Ln arquivos e/ou diretórios</numerusform>
        </translation>
    </message>
    <message>
        <source> (kept until every file has been downloaded)</source>
        <translation> (mantidos até que todos os arquivos sejam baixados)</translation>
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
        <translation>O servidor de distribuição %1 está inacessível: %2; tentando novamente</translation>
    </message>
    <message>
        <source>no answer from the distribution server %1 within %2 s</source>
        <translation>sem resposta do servidor de distribuição %1 em %2 s</translation>
    </message>
    <message>
        <source>no answer to the media-server request from the distribution server %1 within %2 s</source>
        <translation>sem resposta do servidor de distribuição %1 à solicitação do servidor de mídia em %2 s</translation>
    </message>
    <message>
        <source>the check-in</source>
        <translation>o registro</translation>
    </message>
    <message>
        <source>the media-server request</source>
        <translation>a solicitação do servidor de mídia</translation>
    </message>
    <message>
        <source>Waiting for the distribution server %1: no answer to %2 for %3 (sent %4 times); asking again in %5</source>
        <translation>Aguardando o servidor de distribuição %1: %2 continua sem resposta há %3 (%4 envios); nova tentativa em %5</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>sim</translation>
    </message>
    <message>
        <source>no</source>
        <translation>não</translation>
    </message>
    <message>
        <source>no approval from the distribution server %1 within %2 s (approved: %3, enabled: %4)</source>
        <translation>sem aprovação do servidor de distribuição %1 em %2 s (aprovado: %3, habilitado: %4)</translation>
    </message>
    <message>
        <source>Waiting for the distribution server %1 to approve this installation (approved: %2, enabled: %3)</source>
        <translation>Aguardando o servidor de distribuição %1 aprovar esta instalação (aprovado: %2, habilitado: %3)</translation>
    </message>
    <message>
        <source>The system type is not chosen yet: choose it in Settings → Base Settings… (the configuration password opens them).</source>
        <translation>O tipo de sistema ainda não foi escolhido: escolha-o em Configurações → Configurações básicas… (a senha de configuração dá acesso a elas).</translation>
    </message>
</context>
<context>
    <name>UpdateRunner</name>
    <message numerus="yes">
        <source>%Ln files</source>
        <translation>
            <numerusform>%Ln arquivo</numerusform>
            <numerusform>%Ln arquivos</numerusform>
        </translation>
    </message>
    <message>
        <source>the application did not start completely</source>
        <translation>o aplicativo não iniciou por completo</translation>
    </message>
    <message>
        <source>the base directory %1 is not usable (see --base-dir)</source>
        <translation>o diretório base %1 não pode ser usado (veja --base-dir)</translation>
    </message>
    <message>
        <source>Library: %1 (%2, %3)</source>
        <translation>Biblioteca: %1 (%2, %3)</translation>
    </message>
    <message>
        <source>Waiting for another update of this library (pid %1)</source>
        <translation>Aguardando outra atualização desta biblioteca (PID %1)</translation>
    </message>
    <message>
        <source>another update of this library is running (pid %1)</source>
        <translation>outra atualização desta biblioteca está em andamento (PID %1)</translation>
    </message>
    <message>
        <source>interrupted by %1; the library may not be up to date</source>
        <translation>interrompido por %1; a biblioteca pode não estar atualizada</translation>
    </message>
    <message>
        <source>the update stopped</source>
        <translation>a atualização parou</translation>
    </message>
    <message>
        <source>To download: the database set; the files are checked after it.</source>
        <translation>A baixar: o conjunto de bancos de dados; os arquivos são verificados depois.</translation>
    </message>
    <message>
        <source>can&apos;t write the report to standard output: %1</source>
        <translation>não é possível gravar o relatório na saída padrão: %1</translation>
    </message>
    <message>
        <source>the library at %1 is not laid out yet; an update without --check-only creates it</source>
        <translation>a biblioteca em %1 ainda não foi criada; uma atualização sem --check-only a cria</translation>
    </message>
    <message numerus="yes">
        <source>The library is not up to date: %Ln files to download (%1), %2 to remove.</source>
        <translation>
            <numerusform>A biblioteca não está atualizada: %Ln arquivo a baixar (%1), %2 a remover.</numerusform>
            <numerusform>A biblioteca não está atualizada: %Ln arquivos a baixar (%1), %2 a remover.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The library is up to date: %Ln files.</source>
        <translation>
            <numerusform>A biblioteca está atualizada: %Ln arquivo.</numerusform>
            <numerusform>A biblioteca está atualizada: %Ln arquivos.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Checked %Ln files: nothing to download or remove.</source>
        <translation>
            <numerusform>%Ln arquivo verificado: nada a baixar ou remover.</numerusform>
            <numerusform>%Ln arquivos verificados: nada a baixar ou remover.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Checked %Ln files: %1 to download (%2), %3 to remove.</source>
        <translation>
            <numerusform>%Ln arquivo verificado: %1 a baixar (%2), %3 a remover.</numerusform>
            <numerusform>%Ln arquivos verificados: %1 a baixar (%2), %3 a remover.</numerusform>
        </translation>
    </message>
    <message>
        <source>  FAILED   %1</source>
        <translation>  FALHOU   %1</translation>
    </message>
    <message>
        <source>  FAILED   %1: %2</source>
        <translation>  FALHOU   %1: %2</translation>
    </message>
    <message>
        <source>From the hall mirror %1: %2, from the media server: %3</source>
        <translation>Do espelho do salão %1: %2, do servidor de mídia: %3</translation>
    </message>
    <message>
        <source>, from the publisher: %1</source>
        <translation>, da editora: %1</translation>
    </message>
    <message>
        <source>  removed  %1</source>
        <translation>  removido %1</translation>
    </message>
    <message numerus="yes">
        <source>Removed %Ln obsolete files.</source>
        <translation>
            <numerusform>%Ln arquivo obsoleto removido.</numerusform>
            <numerusform>%Ln arquivos obsoletos removidos.</numerusform>
        </translation>
    </message>
    <message>
        <source>Checking again to confirm the result</source>
        <translation>Verificando novamente para confirmar o resultado</translation>
    </message>
    <message>
        <source>the download did not start: not enough free space on the library&apos;s volume: %1</source>
        <translation>o download não começou: espaço livre insuficiente no volume da biblioteca: %1</translation>
    </message>
    <message numerus="yes">
        <source>The library is up to date: %Ln files in %1.</source>
        <translation>
            <numerusform>A biblioteca está atualizada: %Ln arquivo em %1.</numerusform>
            <numerusform>A biblioteca está atualizada: %Ln arquivos em %1.</numerusform>
        </translation>
    </message>
    <message>
        <source>  not removed: %1</source>
        <translation>  não removido: %1</translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded</source>
        <translation>
            <numerusform>não foi possível baixar %Ln arquivo</numerusform>
            <numerusform>não foi possível baixar %Ln arquivos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln files could not be downloaded (last cause: %1)</source>
        <translation>
            <numerusform>não foi possível baixar %Ln arquivo (última causa: %1)</numerusform>
            <numerusform>não foi possível baixar %Ln arquivos (última causa: %1)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%Ln obsolete files remain</source>
        <translation>
            <numerusform>resta %Ln arquivo obsoleto</numerusform>
            <numerusform>restam %Ln arquivos obsoletos</numerusform>
        </translation>
    </message>
    <message>
        <source>the library is not up to date: %1</source>
        <translation>a biblioteca não está atualizada: %1</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>marker file not fetched</source>
        <translation>arquivo marcador não obtido</translation>
    </message>
    <message>
        <source>media file not fetched</source>
        <translation>arquivo de mídia não obtido</translation>
    </message>
    <message>
        <source>  done     %1 (%2)</source>
        <translation>  pronto   %1 (%2)</translation>
    </message>
    <message>
        <source>: %1 failed (attempt %2)</source>
        <translation>: %1 falhou (tentativa %2)</translation>
    </message>
    <message>
        <source>: %1 failed (attempt %2: %3)</source>
        <translation>: %1 falhou (tentativa %2: %3)</translation>
    </message>
    <message>
        <source>  not downloaded: %1</source>
        <translation>  não baixado: %1</translation>
    </message>
    <message>
        <source>the distribution server %1 cannot be reached: %2 (for %3 s)</source>
        <translation>o servidor de distribuição %1 está inacessível: %2 (por %3 s)</translation>
    </message>
    <message>
        <source>no answer from the distribution server %1 within %2 s</source>
        <translation>sem resposta do servidor de distribuição %1 em %2 s</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>sim</translation>
    </message>
    <message>
        <source>no</source>
        <translation>não</translation>
    </message>
    <message>
        <source>no approval from the distribution server %1 within %2 s (approved: %3, enabled: %4)</source>
        <translation>sem aprovação do servidor de distribuição %1 em %2 s (aprovado: %3, habilitado: %4)</translation>
    </message>
    <message>
        <source>the database set did not arrive within %1 s</source>
        <translation>o conjunto de bancos de dados não chegou em %1 s</translation>
    </message>
    <message>
        <source>the check did not finish within %1 s</source>
        <translation>a verificação não terminou em %1 s</translation>
    </message>
    <message>
        <source>no byte downloaded for %1 s</source>
        <translation>nenhum byte baixado em %1 s</translation>
    </message>
    <message>
        <source>nothing moved for %1 s</source>
        <translation>nada avançou em %1 s</translation>
    </message>
    <message>
        <source>the run&apos;s time limit of %1 s ran out</source>
        <translation>o tempo limite da execução (%1 s) se esgotou</translation>
    </message>
    <message>
        <source>Confirming: </source>
        <translation>Confirmando: </translation>
    </message>
    <message>
        <source>Waiting for approval by the distribution server %1:%2</source>
        <translation>Aguardando a aprovação do servidor de distribuição %1:%2</translation>
    </message>
    <message>
        <source>Waiting for the distribution server to name the media server</source>
        <translation>Aguardando o servidor de distribuição indicar o servidor de mídia</translation>
    </message>
    <message>
        <source>Fetching the database set</source>
        <translation>Obtendo o conjunto de bancos de dados</translation>
    </message>
    <message>
        <source>: %1 (%2)</source>
        <translation>: %1 (%2)</translation>
    </message>
    <message numerus="yes">
        <source>Checking %Ln media files</source>
        <translation>
            <numerusform>Verificando %Ln arquivo de mídia</numerusform>
            <numerusform>Verificando %Ln arquivos de mídia</numerusform>
        </translation>
    </message>
    <message>
        <source>Media Distribution is on hold, try again later</source>
        <translation>A distribuição de mídia está suspensa; tente novamente mais tarde</translation>
    </message>
    <message>
        <source>Media server: %1</source>
        <translation>Servidor de mídia: %1</translation>
    </message>
    <message>
        <source>the database set could not be fetched from the media server: %1 failed</source>
        <translation>não foi possível obter o conjunto de bancos de dados do servidor de mídia: %1 falhou</translation>
    </message>
    <message>
        <source>the database set could not be fetched from the media server: %1 failed: %2</source>
        <translation>não foi possível obter o conjunto de bancos de dados do servidor de mídia: %1 falhou: %2</translation>
    </message>
    <message>
        <source>the media database lists no files</source>
        <translation>o banco de dados de mídia não lista nenhum arquivo</translation>
    </message>
    <message>
        <source>Nothing to download or remove.</source>
        <translation>Nada a baixar ou remover.</translation>
    </message>
    <message numerus="yes">
        <source>To download: %Ln files, %1</source>
        <translation>
            <numerusform>A baixar: %Ln arquivo, %1</numerusform>
            <numerusform>A baixar: %Ln arquivos, %1</numerusform>
        </translation>
    </message>
    <message>
        <source>changed</source>
        <translation>alterado</translation>
    </message>
    <message>
        <source>missing</source>
        <translation>ausente</translation>
    </message>
    <message>
        <source>marker changed</source>
        <translation>marcador alterado</translation>
    </message>
    <message>
        <source>marker missing</source>
        <translation>marcador ausente</translation>
    </message>
    <message>
        <source>To remove: %1</source>
        <translation>A remover: %1</translation>
    </message>
    <message>
        <source>  fetched  %1 (%2)</source>
        <translation>  obtido   %1 (%2)</translation>
    </message>
    <message>
        <source>the base directory %1 is not usable: %2 (see --base-dir)</source>
        <translation>o diretório base %1 não pode ser usado: %2 (veja --base-dir)</translation>
    </message>
    <message numerus="yes">
        <source>%Ln obsolete files remain (they are removed once every file has been downloaded)</source>
        <translation>
            <numerusform>resta %Ln arquivo obsoleto (ele será removido quando todos os arquivos forem baixados)</numerusform>
            <numerusform>restam %Ln arquivos obsoletos (eles serão removidos quando todos os arquivos forem baixados)</numerusform>
        </translation>
    </message>
    <message>
        <source> failed (attempt %1: %2), next attempt in %3 s</source>
        <translation> falhou (tentativa %1: %2), próxima tentativa em %3 s</translation>
    </message>
    <message numerus="yes">
        <source>; %Ln files were left for the next run</source>
        <translation>
            <numerusform>; %Ln arquivo ficou para a próxima execução</numerusform>
            <numerusform>; %Ln arquivos ficaram para a próxima execução</numerusform>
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
        <translation>Zelvo - Arquivo de configurações ilegível</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>The deployment settings cannot be read</source>
        <translation>Não é possível ler as configurações de implantação</translation>
    </message>
</context>
<context>
    <name>zelvo-update</name>
    <message>
        <source>no record of an update in %1</source>
        <translation>nenhum registro de atualização em %1</translation>
    </message>
    <message>
        <source>Try &apos;zelvo-update --help&apos;.</source>
        <translation>Tente “zelvo-update --help”.</translation>
    </message>
    <message>
        <source>not configured: no distribution host (distribution/host in %1) and no system configuration (%2)</source>
        <translation>não configurado: nenhum host de distribuição (distribution/host em %1) e nenhuma configuração do sistema (%2)</translation>
    </message>
    <message>
        <source>no system type is chosen yet (there is no %1): choose one with --system-type KH, AH, DC or Personal on this run, or in the desktop program&apos;s preferences (Settings → Base Settings…); nothing was created or changed</source>
        <translation>nenhum tipo de sistema foi escolhido ainda (%1 não existe): escolha um com --system-type KH, AH, DC ou Personal nesta execução ou nas preferências do programa de desktop (Configurações → Configurações básicas…); nada foi criado ou alterado</translation>
    </message>
</context>
<context>
    <name>zelvo-updater</name>
    <message>
        <source>Show this help.</source>
        <translation>Mostra esta ajuda.</translation>
    </message>
    <message>
        <source>Show the version.</source>
        <translation>Mostra a versão.</translation>
    </message>
    <message>
        <source>Deployment settings file.</source>
        <translation>Arquivo de configurações de implantação.</translation>
    </message>
    <message>
        <source>Mirror the log to standard error.</source>
        <translation>Copia o log na saída de erro padrão.</translation>
    </message>
    <message>
        <source>Keeps the congregation&apos;s media library up to date.</source>
        <translation>Mantém atualizada a biblioteca de mídia da congregação.</translation>
    </message>
    <message>
        <source>unexpected argument &apos;%1&apos;</source>
        <translation>argumento inesperado “%1”</translation>
    </message>
    <message>
        <source>Try &apos;zelvo-updater --help&apos;.</source>
        <translation>Tente “zelvo-updater --help”.</translation>
    </message>
</context>
</TS>
