/*
 * Lists and totals the files of a host folder or a DOS volume in one form. A static maker fills in
 * either the root path or the volume pointer, and entries() takes its branch by whether the volume
 * is set. Both tallies are sums over entries(), so a folder that cannot be opened adds nothing.
 */
#include "apps/vm98/jobs/disk_tree.h"

#include <stdexcept>

#include "vm/dos/image_drives.h"
#include "vm/dos/volume.h"

namespace vm98 {

namespace fs = std::filesystem;

DiskTree DiskTree::of_folder(fs::path root) {
    DiskTree t;
    t.root_ = std::move(root);
    return t;
}

DiskTree DiskTree::of_volume(std::shared_ptr<vm::dosvm::Volume> volume) {
    DiskTree t;
    t.volume_ = std::move(volume);
    return t;
}

std::optional<DiskTree> DiskTree::of_image(const fs::path &file, vm::disk::MediaKind kind) {
    try {
        auto mounted = std::make_shared<vm::dosvm::MountedImage>(vm::dosvm::mount_image(file, kind, nullptr));
        if (mounted->volumes.empty()) return std::nullopt;
        DiskTree t = of_volume(mounted->volumes.front());
        // Kept beside the volume so that the mount lasts as long as the tree or any copy of it.
        t.mounted_ = std::move(mounted);
        return t;
    } catch (const std::invalid_argument &) {
        // Only this exception type becomes nullopt; any other passes to the caller.
        return std::nullopt;
    }
}

std::vector<DiskTree::Entry> DiskTree::entries(const Folder &at) const {
    std::vector<Entry> found;
    if (volume_) {
        vm::dosvm::Parts parts;
        for (const std::string &name : at) parts.push_back(vm::dosvm::DosName{name, name});
        const auto listed = volume_->list(parts);
        const auto &list = listed.value;
        for (std::size_t i = 0; listed.ok() && list && i < list->size(); ++i) {
            const bool folder = list->directory(i);
            found.push_back({list->key(i), !folder, folder, false, folder ? 0 : list->info(i).size});
        }
        return found;
    }
    // A null volume ends up here with no root; without this return, a name in `at` would be looked
    // up relative to the current directory.
    if (root_.empty()) return found;
    fs::path dir = root_;
    for (const std::string &name : at) dir /= name;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec)) {
        Entry entry{e.path().filename().string(), e.is_regular_file(ec), e.is_directory(ec), e.is_symlink(ec), 0};
        if (entry.file) entry.bytes = e.file_size(ec);
        found.push_back(std::move(entry));
    }
    return found;
}

FileTally DiskTree::files(const Folder &at) const {
    FileTally t;
    for (const Entry &e : entries(at))
        if (e.file) ++t.files, t.bytes += e.bytes;
    return t;
}

FileTally DiskTree::files_below(const Folder &at) const {
    FileTally t;
    std::vector<Folder> todo{at};
    while (!todo.empty()) {
        const Folder folder = std::move(todo.back());
        todo.pop_back();
        for (const Entry &e : entries(folder)) {
            if (e.file) ++t.files, t.bytes += e.bytes;
            // Links are skipped because one pointing back up the tree could make the walk go
            // round.
            if (e.folder && !e.link) {
                // The child's path is the parent's plus one name: {"A"} and entry "B" give {"A",
                // "B"}.
                todo.push_back(folder);
                todo.back().push_back(e.name);
            }
        }
    }
    return t;
}

}  // namespace vm98
