#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mapping/QivPoints.h"

// The work of a running program that a crash or a killed session must not
// take with it: the pictures open from files, each with its colour list, its
// gammas and how it was shown. The program writes it again within a second
// of every change and removes it when it ends normally; the next start finds
// the file of a program that did not end so, and offers to restore it.
//
// Each running program keeps a file of its own (its process id in the name),
// so that two programs open at once never take each other's work, and the
// file of one still running is never offered to another.

struct QivSessionWindow {
    std::string picture;  // the picture's file, as it was opened
    QivPointsState points;
    // The gamma texts as the window showed them.
    std::array<std::string, 3> gammas{"1.00", "1.00", "1.00"};
    std::int32_t scale = -1;  // zoom step, -1 when unknown
    // The picture point at the centre of the view, as fractions of the
    // picture's width and height.
    double centreX = 0.5;
    double centreY = 0.5;
    // The window's frame in the workspace: left, top, width, height; a width
    // of 0 when unknown.
    std::array<std::int32_t, 4> frame{0, 0, 0, 0};

    bool operator==(const QivSessionWindow&) const = default;
};

struct QivSession {
    std::vector<QivSessionWindow> windows;

    bool operator==(const QivSession&) const = default;
};

std::string QivSessionText(const QivSession& session);

// Reads what it can: a window whose lines are damaged is left out and named
// in problems ("window 2 of the session is damaged at line 14"), the others
// are kept. A text that is not a session at all gives no window and one
// problem.
QivSession QivReadSessionText(const std::string& text, std::vector<std::string>* problems);

// The folder of the user's session files: $XDG_STATE_HOME/qivcolor, else
// ~/.local/state/qivcolor.
std::string QivSessionFolder();
// This process's session file in a folder.
std::string QivSessionFile(const std::string& folder, long processId);
// The session files in a folder left by processes that no longer run.
std::vector<std::string> QivAbandonedSessions(const std::string& folder);

// Writes the session with the safe save, making the folder when needed.
// Throws QivSaveError or std::filesystem::filesystem_error.
void QivWriteSession(const std::string& fileName, const QivSession& session);
// The session in a file, read as QivReadSessionText does; a file that cannot
// be read gives no window and one problem.
QivSession QivReadSessionFile(const std::string& fileName, std::vector<std::string>* problems);
