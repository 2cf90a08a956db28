// The offscreen platform with the two screen sizes the desktop must hold
// at: 1600x1000 and, beside it, 1024x768.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QTemporaryFile>
#include <QtGlobal>

inline void UseOffscreenScreens() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && platform != "offscreen") return;
    // Kept until the process ends: the platform reads it when it starts.
    static QTemporaryFile file(QDir::temp().filePath("gr-offscreen-XXXXXX.json"));
    if (!file.open()) return;
    file.write(R"({"screens": [
    {"name": "grande", "x": 0, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96, "dpr": 1},
    {"name": "pequena", "x": 1600, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96, "dpr": 1}]})");
    file.flush();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file.fileName()).toUtf8());
}
