#include "platform/preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace pw::app {

namespace {

const QString PRINTERS = QStringLiteral("printers/");
const QString RECENT = QStringLiteral("recent/files");
const QString COURIERS = QStringLiteral("couriers/names");
const Stream STREAMS[] = {Stream::Labels, Stream::Invoices};

}  // namespace

QString portable_settings_file(const QString& program_dir) {
    const QDir dir(program_dir);
    if (!QFileInfo(dir.filePath(QStringLiteral("portable"))).isFile()) return {};
    return dir.filePath(QStringLiteral("Parcelwise.ini"));
}

std::unique_ptr<QSettings> open_preferences() {
    // Looked up on every open: the marker is one stat, and a user who adds
    // or removes it sees the change without a restart.
    if (QCoreApplication::instance()) {
        const QString portable = portable_settings_file(QCoreApplication::applicationDirPath());
        if (!portable.isEmpty()) return std::make_unique<QSettings>(portable, QSettings::IniFormat);
    }
    // INI everywhere: one format to read by hand and to move in tests, and
    // no registry keys left behind on Windows.
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Parcelwise"),
                                       QStringLiteral("Parcelwise"));
}

PrinterMemory load_printers() {
    PrinterMemory out;
    const auto s = open_preferences();
    for (const Stream stream : STREAMS) {
        const QString name = s->value(PRINTERS + QLatin1String(stream_key(stream))).toString();
        if (!name.isEmpty()) out[stream] = name.toStdString();
    }
    return out;
}

void save_printers(const PrinterMemory& printers) {
    const auto s = open_preferences();
    for (const Stream stream : STREAMS) {
        const QLatin1String key(stream_key(stream));
        const auto it = printers.find(stream);
        if (it != printers.end() && !it->second.empty())
            s->setValue(PRINTERS + key, QString::fromStdString(it->second));
        else
            s->remove(PRINTERS + key);
    }
}

QStringList load_recent_files() {
    QStringList list = open_preferences()->value(RECENT).toStringList();
    list.removeAll(QString());
    return list.mid(0, RECENT_MAX);
}

void note_recent_files(const QStringList& paths) {
    QStringList list = load_recent_files();
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        list.removeAll(*it);
        list.prepend(*it);
    }
    open_preferences()->setValue(RECENT, list.mid(0, RECENT_MAX));
}

void clear_recent_files() { open_preferences()->remove(RECENT); }

std::vector<std::string> load_courier_names() {
    std::vector<std::string> out;
    // One name alone reads back as a string, several as a list: toStringList
    // takes both.
    for (const QString& name : open_preferences()->value(COURIERS).toStringList())
        if (const QString n = name.simplified(); !n.isEmpty()) out.push_back(n.toStdString());
    return out;
}

}  // namespace pw::app
