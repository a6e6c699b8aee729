// The device's top-level windows: the list in state.db that the tool edits,
// and PlatWindowExists, which looks a window up by class name and title.
#include "platform/linux/backend.h"
#include "platform/linux/device.h"
#include "platform/linux/faults.h"

using backend::Statement;

namespace device {

// Keeps the device's window list in the state database and answers lookups from it. Windows()
// reads the whole list afresh in id order, and PlatWindowExists scans that result, so the lookup
// holds no list of its own. AddWindow and RemoveWindow each run one statement with the texts bound
// as parameters.
std::vector<Window> Windows()
{
    std::vector<Window> windows;
    Statement query(backend::StateDb(), "SELECT class_name, title FROM windows ORDER BY id");
    while (query.Step())
        windows.push_back(Window{query.Text(0), query.Text(1)});
    return windows;
}

bool AddWindow(const Window& window)
{
    Statement insert(backend::StateDb(), "INSERT INTO windows (class_name, title) VALUES (?, ?)");
    return insert.Bind(1, window.className).Bind(2, window.title).Run();
}

bool RemoveWindow(const Window& window)
{
    sqlite3* db = backend::StateDb();
    // Equal rows may exist, so the inner query picks the lowest id: of two identical windows, one
    // call removes the first and leaves the second.
    Statement remove(db,
                     "DELETE FROM windows WHERE id = (SELECT id FROM windows WHERE class_name = ? AND title = ? "
                     "ORDER BY id LIMIT 1)");
    // A DELETE that matches no row still succeeds, so the change count tells whether a window was
    // really removed.
    return remove.Bind(1, window.className).Bind(2, window.title).Run() && sqlite3_changes(db) > 0;
}

}  // namespace device

bool PlatWindowExists(const Unit* className, const Unit* title)
{
    if (faults::Hit("WindowExists", className, title))
        return false;
    std::string wantedClass = className ? device::ToUtf8(className) : std::string();
    std::string wantedTitle = title ? device::ToUtf8(title) : std::string();
    for (const device::Window& window : device::Windows()) {
        if (window.className == wantedClass && window.title == wantedTitle)
            return true;
    }
    backend::SetLastError(backend::kErrorFileNotFound);
    return false;
}
