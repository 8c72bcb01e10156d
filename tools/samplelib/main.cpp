// zelvo-samplelib: writes a small sample library as a media server and the publisher's service offer it.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "SampleLibrary.h"

// Turns the command line into one SampleLibrary, built wholly in memory, then writes it out and
// prints a summary counted from that same object. Options are checked before anything is built, so
// a bad command line leaves the disk untouched. The exit status is 2 for a bad command line, 1 for
// a failed write and 0 for success or help.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelvo-samplelib"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes a sample media library: the media server's tree (databases, marker files, media files)\n"
        "and the files and catalogue of the fake publisher service."));
    parser.addHelpOption();
    QCommandLineOption server(QStringLiteral("server"), QStringLiteral("Root of the media server's tree."),
                              QStringLiteral("DIR"));
    QCommandLineOption publisher(QStringLiteral("publisher"), QStringLiteral("Directory of the publisher's files."),
                                 QStringLiteral("DIR"));
    QCommandLineOption scale(QStringLiteral("scale"), QStringLiteral("Multiplies every media file's size (default 1)."),
                             QStringLiteral("N"), QStringLiteral("1"));
    QCommandLineOption records(QStringLiteral("records"),
                               QStringLiteral("Instead of the sample: N generated records of 2 to 6 KB (1 to 1000000)."),
                               QStringLiteral("N"));
    parser.addOptions({server, publisher, scale, records});
    // parse() only reports errors, where process() would exit by itself with status 1; that keeps
    // status 2 for usage errors, but help must then be handled by hand.
    if (!parser.parse(application.arguments())) {
        std::fprintf(stderr, "zelvo-samplelib: %s\n", qUtf8Printable(parser.errorText()));
        return 2;
    }
    // Comes before the check for --server so that --help works alone; showHelp() ends the process.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    bool ok = false;
    // Without --scale the default "1" is converted, so ok is false only for text that is no int.
    int factor = parser.value(scale).toInt(&ok);
    if (!parser.isSet(server) || !ok || factor < 1 || factor > 10000) {
        std::fprintf(stderr, "zelvo-samplelib: --server DIR is required and --scale must be 1 to 10000\n");
        return 2;
    }
    // Unreadable text converts to 0, which the range check rejects; past that check, 0 means only
    // that --records was not given.
    const int generated = parser.isSet(records) ? parser.value(records).toInt() : 0;
    if (parser.isSet(records) && (generated < 1 || generated > 1000000)) {
        std::fprintf(stderr, "zelvo-samplelib: --records must be 1 to 1000000\n");
        return 2;
    }
    SampleLibrary lib = generated > 0 ? SampleLibrary::createGenerated(generated) : SampleLibrary::createDefault(factor);
    QString error;
    if (!lib.write(parser.value(server), parser.value(publisher), &error)) {
        std::fprintf(stderr, "zelvo-samplelib: %s\n", qUtf8Printable(error));
        return 1;
    }
    // 64 bits, since 1000000 records of up to 6 KB come to about 6 GB, beyond a 32-bit int.
    qint64 bytes = 0;
    int viaPublisher = 0;
    for (const SampleFile &f : lib.files()) {
        bytes += f.content.size();
        viaPublisher += f.viaPublisher ? 1 : 0;
    }
    std::printf("sample library: %lld media files (%d through the publisher), %lld bytes, in %s\n",
                static_cast<long long>(lib.files().size()), viaPublisher, static_cast<long long>(bytes),
                qUtf8Printable(parser.value(server)));
    return 0;
}
