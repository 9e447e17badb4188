#pragma once
// The toolbar's glyphs, drawn in code so that they stay sharp at any scale.
#include <QIcon>

namespace ToolbarIcons {
QIcon Recipients();
QIcon Attachments();
QIcon Save();
QIcon SendOne();
QIcon SendAll();
QIcon Email();
QIcon HomePage();
QIcon Exit();
}  // namespace ToolbarIcons
