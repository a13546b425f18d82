// Faults while an icon request runs, and what each leaves: a disk that fills
// up (a 64 KB tmpfs, and write calls made to fail), a read-only file or file
// system, a destination that is a folder, a picture changed or removed after
// it was checked, the scratch folder removed or replaced. In every case the
// user's earlier file stays byte for byte, no stray file is left, the result
// or exception says what went wrong, and the next request works.
#include "TestSupport.h"

#include "base/Exceptions.h"
#include "icons/IcoReader.h"
#include "icons/WriteFailureMessage.h"
#include "render/ConvertBmpToJpeg.h"
#include "render/FileChecks.h"
#include "render/IconRequest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <typeinfo>
#include <unistd.h>

namespace bqw {
namespace {

using test::CorpusFile;
using test::ReadBytes;
using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Every file and folder under root, each file with its bytes.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root)
{
    // Keys are paths relative to root, so two snapshots of the same folder are equal only when no
    // entry was added, removed or changed. Anything that is not a regular file, such as a folder,
    // a FIFO or a link to a folder, counts by its name alone through a fixed marker.
    std::map<std::string, std::string> entries;
    // By default recursive_directory_iterator does not descend through a link to a folder, so the
    // contents of a link's target stay out of the snapshot.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = std::filesystem::relative(entry.path(), root).string();
        if (entry.is_regular_file()) {
            const Bytes bytes = ReadBytes(entry.path());
            // The bytes are held as a std::string, so a difference in any byte makes the maps
            // unequal, not only a difference in size.
            entries[name] = std::string(bytes.begin(), bytes.end());
        } else {
            entries[name] = "<not a regular file>";
        }
    }
    return entries;
}

// A 64 KB tmpfs on a fresh folder, unmounted again at the end.
class TinyDisk {
public:
    // dir_ is declared before mounted_, so the folder already exists when this initializer mounts
    // on it. Without the privilege to mount, the call fails and mounted_ stays false, which
    // callers turn into a skipped case rather than a failure.
    TinyDisk() : mounted_(::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0) {}
    ~TinyDisk()
    {
        // Only a disk this object mounted is unmounted. MNT_DETACH detaches it even while a file
        // on it is still open, and this happens before dir_ is destroyed after the destructor
        // body.
        if (mounted_)
            ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    // Copies are deleted because each copy's destructor would unmount the same tmpfs again.
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return dir_.path(); }
    // Remounts the same tmpfs read-only in place, keeping the files already on it, and returns
    // false where remounting is not permitted.
    bool makeReadOnly() const
    {
        return ::mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
    }
    // Fills the disk with a file until at most `room` bytes are left.
    void fill(std::uint64_t room) const
    {
        // The free space is measured once, as f_bavail blocks of f_frsize bytes each, and then
        // filled in 4096-byte blocks. With 65536 bytes free and room 16384, the loop writes 12
        // blocks (49152 bytes) and stops when 49152 + 16384 reaches 65536, which leaves 16384
        // bytes.
        struct statvfs fs{};
        // ASSERT_ macros return from this void function, so a failed statvfs or fopen ends the
        // fill without writing anything.
        ASSERT_EQ(::statvfs(dir_.path().c_str(), &fs), 0);
        const std::uint64_t available = std::uint64_t(fs.f_bavail) * fs.f_frsize;
        const std::string block(4096, 'f');
        FILE* filler = std::fopen((dir_.path() / "filler").c_str(), "wb");
        ASSERT_TRUE(filler);
        // A short fwrite means the disk is already full, which is exactly what room 0 asks for, so
        // the loop stops there.
        for (std::uint64_t written = 0; written + room < available; written += block.size())
            if (std::fwrite(block.data(), 1, block.size(), filler) != block.size())
                break;
        // Closing flushes the stdio buffer, so the last blocks reach the disk only here. The
        // filler file stays on the disk for the rest of the case.
        std::fclose(filler);
    }

private:
    // Must stay declared before mounted_, because members are initialized in declaration order and
    // the mount uses dir_'s path.
    TempDir dir_;
    bool mounted_;
};

Bytes EarlierIcon()
{
    // A folder and scratch of its own keep the making of the earlier icon apart from the case's
    // folder and scratch. Only the bytes leave this function.
    TempDir dir;
    ScratchFolder scratch;
    // A 16-pixel icon made from a corpus JPEG, so each case has real icon bytes to protect.
    RunIconRequest(CorpusFile("jpeg/testorig.jpg"), dir / "earlier.ico", test::WindowRequest(16, 3), scratch);
    return ReadBytes(dir / "earlier.ico");
}

void ExpectIcon(const std::filesystem::path& icon, std::int32_t edge)
{
    // ReadIco parses the whole icon, so a truncated or garbled file fails here. Exactly one image
    // is required before its colour width is compared with edge.
    const IcoFile file = ReadIco(ReadBytes(icon));
    ASSERT_EQ(file.images.size(), 1u);
    EXPECT_EQ(file.images[0].color.width(), edge);
}

// ---- Saving fails ----

// Where a case saves: a folder of its own, on the tiny disk when it needs one.
struct Site {
    // The case's own folder. Cases that need no tiny disk put the earlier icon here.
    TempDir dir;
    // Empty unless OnTinyDisk emplaces one, so a tmpfs is mounted only for the cases that need it.
    std::optional<TinyDisk> disk;
    // The folder the test snapshots before and after the request.
    std::filesystem::path folder;      // what must be left as it was
    // Usually folder/favicon.ico, but the folder and link cases point it at another entry in the
    // same folder.
    std::filesystem::path destination; // the icon's path
};

// One save case: how to set up the site, the request to run, and the result and errno its report
// must carry.
struct SaveFault {
    const char* what;
    // Prepares site; returns why the case cannot run here, or "".
    std::function<std::string(Site&)> prepare;
    // Passed unchanged to RunIconRequest. The icon's size differs from case to case, so the icons
    // outgrow different amounts of room.
    IconRequest choice;
    // Expected value of report->result, compared as a plain number.
    std::int32_t result;
    // Expected value of report->systemError, an errno value. Its text must also appear in
    // WriteFailureMessage.
    int error;
};

// An earlier icon at folder/favicon.ico as the destination.
void EarlierAt(Site& site, const std::filesystem::path& folder)
{
    // folder is what gets snapshotted, so the earlier icon lies inside what must stay unchanged.
    site.folder = folder;
    site.destination = folder / "favicon.ico";
    // Written before any fault is set up, so a read-only remount or a full disk still holds this
    // file.
    test::WriteBytes(site.destination, EarlierIcon());
}

std::string OnTinyDisk(Site& site)
{
    // emplace mounts right away, and the outcome of that mount decides whether the case runs at
    // all.
    site.disk.emplace();
    if (!site.disk->mounted())
        return "mounting a tmpfs is not permitted here";
    // The earlier icon goes onto the tmpfs itself, so it uses part of the 64 KB before any fill.
    EarlierAt(site, site.disk->path());
    // An empty reason tells the loop that the site is ready.
    return "";
}

TEST(SavingFails, TheEarlierFileStaysAndNoStrayFileIsLeft)
{
    // Each case puts an earlier favicon.ico in site.folder. After the failed save, that folder
    // must be unchanged byte for byte, and the report must carry the expected result and errno.
    const SaveFault cases[] = {
        {"disk full: no room left", [](Site& s) {
             std::string skip = OnTinyDisk(s);
             // The fill runs only on a mounted disk; a case that cannot mount skips with the
             // reason instead.
             if (skip.empty())
                 s.disk->fill(0);
             return skip;
         }, test::WindowRequest(32, 3), -7, ENOSPC},
        {"disk full: room for part of the icon", [](Site& s) {
             std::string skip = OnTinyDisk(s);
             // 16 KB are left, so the save can begin but cannot finish, and the failure comes part
             // way through writing.
             if (skip.empty())
                 s.disk->fill(16 * 1024);
             return skip;
         }, test::WindowRequest(128, 4), -7, ENOSPC},
        {"disk full: the icon alone is larger than the disk", OnTinyDisk, test::WindowRequest(256, 4), -7, ENOSPC},
        {"read-only file system", [](Site& s) {
             std::string skip = OnTinyDisk(s);
             // The earlier icon is written first and the file system is made read-only afterwards,
             // so the save meets EROFS while the earlier file is still there.
             if (skip.empty() && !s.disk->makeReadOnly())
                 skip = "remounting read-only is not permitted here";
             return skip;
         }, test::WindowRequest(16, 3), -6, EROFS},
        {"read-only earlier file", [](Site& s) -> std::string {
             // Permission bits would not stop root from writing, so running as root could not
             // produce EACCES; the case skips instead.
             if (::geteuid() == 0)
                 return "root may write any file";
             EarlierAt(s, s.dir.path());
             // Mode 0444 leaves the file readable and makes it writable by no one.
             std::filesystem::permissions(s.destination, std::filesystem::perms(0444));
             return "";
         }, test::WindowRequest(16, 3), -6, EACCES},
        {"destination is a folder", [](Site& s) {
             EarlierAt(s, s.dir.path());
             // A folder takes the destination's place, with a file inside for the snapshot to
             // watch.
             std::filesystem::create_directory(s.dir / "icon.ico");
             test::WriteText(s.dir / "icon.ico" / "inside.txt", "kept");
             // The destination is redirected only after EarlierAt, so favicon.ico stays in the
             // folder as one more thing that must not change.
             s.destination = s.dir / "icon.ico";
             return std::string();
         }, test::WindowRequest(16, 3), -6, EISDIR},
        {"destination is a link to a folder", [](Site& s) {
             EarlierAt(s, s.dir.path());
             std::filesystem::create_directory(s.dir / "folder");
             // The destination is a link whose target is a folder. The expected error is EISDIR,
             // just as for a plain folder.
             std::filesystem::create_directory_symlink(s.dir / "folder", s.dir / "link.ico");
             s.destination = s.dir / "link.ico";
             return std::string();
         }, test::WindowRequest(16, 3), -6, EISDIR},
    };
    TempDir pictures;
    const auto picture = pictures / "p.bmp";
    // One 300 x 300 bitmap serves every case. It lives outside each site, so no snapshot includes
    // it.
    test::WriteBytes(picture, test::EncodeBmp24(test::TestPicture(300, 300, 6)));
    for (const SaveFault& c : cases) {
        Site site;
        // prepare builds the site. It returns a reason when this machine cannot run the case, such
        // as having no permission to mount.
        const std::string skip = c.prepare(site);
        if (!skip.empty()) {
            // Printed in gtest's own style, so a skipped case shows in the log while the remaining
            // cases still run.
            std::cout << "[ SKIPPED  ] " << c.what << ": " << skip << "\n";
            continue;
        }
        // Taken after prepare, so whatever the fault set up (a filler file, a folder or a link) is
        // part of what must stay.
        const auto before = Snapshot(site.folder);
        ScratchFolder scratch;
        // A fresh scratch is used for each case. These failures come back in the returned report,
        // not as exceptions.
        const auto report = RunIconRequest(picture, site.destination, c.choice, scratch);
        // Without a report no field can be read, so this assertion ends the whole test.
        ASSERT_TRUE(report) << c.what;
        EXPECT_EQ(report->result, c.result) << c.what;
        EXPECT_EQ(report->systemError, c.error) << c.what << ": " << SystemErrorText(report->systemError);
        // The message shown to the user must contain the errno's text, so it says why the save
        // failed rather than only that it failed.
        EXPECT_NE(WriteFailureMessage(site.destination.string(), *report).find(SystemErrorText(c.error)),
                  std::string::npos)
            << c.what;
        // A temporary file left beside the destination, or any change to the earlier file, shows
        // up as a difference here.
        EXPECT_EQ(Snapshot(site.folder), before) << c.what;
        // Gives the owner full access to the case's folder again before Site goes out of scope at
        // the end of the loop body.
        std::filesystem::permissions(site.dir.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
    }
}

// The write calls of the request made to fail: each failure is reported with
// its own reason, and the intermediate JPEG of the conversion stays.
TEST(SavingFails, FailedWriteCallsReportTheirReason)
{
    // Names the write call that misbehaves and how it misbehaves.
    struct Fault {
        int call;  // the write call that fails, 1 to 5 (directory to mask)
        int error; // 0: the call writes nothing
    };
    TempDir dir;
    test::WriteBytes(dir / "p.bmp", test::EncodeBmp24(test::TestPicture(40, 30, 4)));
    // The reference JPEG: converting the same bitmap directly to the base name dir/fresh gives
    // fresh.jpg, whose bytes the request's intermediate JPEG must match.
    ConvertBmpToJpeg(dir / "p.bmp", dir / "fresh");
    // Five faults, one for each write call. Call 2 returns 0 instead of failing, which covers a
    // write that makes no progress and sets no errno.
    for (const Fault f : {Fault{1, ENOSPC}, Fault{2, 0}, Fault{3, EIO}, Fault{4, EFBIG}, Fault{5, EDQUOT}}) {
        const auto destination = dir / "out" / "favicon.ico";
        std::filesystem::create_directories(destination.parent_path());
        // Rewritten every round, so each fault starts from the same 7-byte earlier file.
        test::WriteText(destination, "earlier");
        int calls = 0;
        // Counts every call made through this hook. Only the f.call-th call misbehaves; all others
        // go to the real write.
        const WriteCall failing = [&](int fd, const void* data, std::size_t size) -> ssize_t {
            if (++calls != f.call)
                return ::write(fd, data, size);
            if (f.error == 0)
                return 0;
            // errno is set before -1 is returned, as a real write does, so the request can read
            // the reason from errno.
            errno = f.error;
            return -1;
        };
        ScratchFolder scratch;
        const auto report = RunIconRequest(dir / "p.bmp", destination, test::WindowRequest(16, 3), scratch, failing);
        // A write that returns 0 sets no errno, so the request is expected to report EIO for it.
        const int error = f.error == 0 ? EIO : f.error;
        ASSERT_TRUE(report);
        EXPECT_EQ(report->result, -7) << f.call;
        EXPECT_EQ(report->systemError, error) << f.call;
        // The whole message is compared: the quoted path, then the system's text for the error.
        EXPECT_EQ(WriteFailureMessage(destination.string(), *report),
                  "Cannot write file \"" + destination.string() + "\". " + SystemErrorText(error));
        // Only favicon.ico with its earlier text remains, so no partly written icon and no
        // temporary file is left beside it.
        EXPECT_EQ(Snapshot(destination.parent_path()), (std::map<std::string, std::string>{{"favicon.ico", "earlier"}}))
            << f.call;
        // The intermediate JPEG equals the reference, so the failed icon write left the
        // conversion's output untouched.
        EXPECT_EQ(ReadBytes(IntermediateJpegBase(scratch).string() + ".jpg"), ReadBytes(dir / "fresh.jpg")) << f.call;
        // Nothing of the failure stays with the scratch folder either.
        EXPECT_TRUE(RunIconRequest(dir / "p.bmp", destination, test::WindowRequest(16, 3), scratch)->result > 0);
    }
}

// The intermediate JPEG on a full disk: the conversion fails with libjpeg's
// write error, and once there is room again the next request works.
TEST(SavingFails, TheIntermediateJpegOnAFullDisk)
{
    TinyDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    TempDir dir;
    test::WriteBytes(dir / "big.bmp", test::EncodeBmp24(test::TestPicture(800, 800, 2)));
    const Bytes earlier = EarlierIcon();
    test::WriteBytes(dir / "favicon.ico", earlier);

    // Makes the scratch folder created on the next line live on the tmpfs, as the assertion after
    // it checks.
    const test::ScratchRootIs tmp(disk.path());
    ScratchFolder scratch;
    ASSERT_EQ(scratch.path().parent_path(), disk.path());
    // The conversion writes the intermediate JPEG into the scratch on the tmpfs, so it runs out of
    // room before any icon is written.
    try {
        RunIconRequest(dir / "big.bmp", dir / "favicon.ico", test::WindowRequest(16, 3), scratch);
        ADD_FAILURE() << "a JPEG of 800 x 800 noisy pixels fits in 64 KB";
    } catch (const EJPEG& e) {
        // e.code() is libjpeg's message code, carried by the EJPEG exception.
        EXPECT_EQ(e.code(), 37) << e.what(); // JERR_FILE_WRITE
    }
    // The earlier icon outside the tmpfs keeps its bytes.
    EXPECT_EQ(ReadBytes(dir / "favicon.ico"), earlier);
    // Only big.bmp and favicon.ico are in the folder, so the failed request left nothing beside
    // the icon.
    EXPECT_EQ(Snapshot(dir.path()).size(), 2u);

    // The failed conversion's remains are replaced by the next one.
    test::WriteBytes(dir / "small.bmp", test::EncodeBmp24(test::TestPicture(32, 32, 2)));
    // The same scratch object is reused after the failure, with its folder still on the nearly
    // full tmpfs.
    ASSERT_TRUE(RunIconRequest(dir / "small.bmp", dir / "favicon.ico", test::WindowRequest(32, 3), scratch));
    // A 32-pixel icon comes out of the reused scratch folder.
    ExpectIcon(dir / "favicon.ico", 32);
}

// ---- The picture changes after the check ----

struct ChangeCase {
    const char* what;
    // The picture's name inside the case folder. Its extension also selects the corpus file the
    // picture starts from.
    const char* name;
    // Applied after NamesExistingFile has passed, so it changes the picture between the check and
    // the render.
    std::function<void(const std::filesystem::path&)> change;
    // Compared with typeid, so the thrown object must be of exactly this type, not a class derived
    // from it.
    const std::type_info* failure; // nothing: the request works on what is there now
};

void Truncate(const std::filesystem::path& path, std::uintmax_t size)
{
    // resize_file cuts the file down to size bytes; every caller passes a size no larger than the
    // file.
    std::filesystem::resize_file(path, size);
}

TEST(PictureChanges, BetweenTheCheckAndTheRenderGiveAClearErrorAndTheNextRequestWorks)
{
    namespace fs = std::filesystem;
    const ChangeCase cases[] = {
        {"JPEG removed", "p.jpg", [](const fs::path& p) { fs::remove(p); }, &typeid(EFOpenError)},
        {"bitmap removed", "p.bmp", [](const fs::path& p) { fs::remove(p); }, &typeid(EFOpenError)},
        {"JPEG replaced by a folder", "p.jpg", [](const fs::path& p) {
             // The file must go first, because create_directory does not replace an existing file.
             fs::remove(p);
             fs::create_directory(p);
         }, &typeid(EFOpenError)},
        {"bitmap replaced by a FIFO", "p.bmp", [](const fs::path& p) {
             // The FIFO takes the bitmap's name, so the path exists but is no longer a regular
             // file.
             fs::remove(p);
             ::mkfifo(p.c_str(), 0600);
         }, &typeid(EFOpenError)},
        {"JPEG truncated to nothing", "p.jpg", [](const fs::path& p) { Truncate(p, 0); }, &typeid(EJPEG)},
        {"JPEG truncated to its first bytes", "p.jpg", [](const fs::path& p) { Truncate(p, 100); }, &typeid(EJPEG)},
        {"bitmap truncated to half", "p.bmp", [](const fs::path& p) { Truncate(p, fs::file_size(p) / 2); },
         &typeid(EReadError)},
        {"bitmap truncated inside its header", "p.bmp", [](const fs::path& p) { Truncate(p, 20); },
         &typeid(EReadError)},
        {"bitmap replaced by text", "p.bmp", [](const fs::path& p) { test::WriteText(p, "not a bitmap any more"); },
         &typeid(EInvalidGraphic)},
        {"JPEG replaced by a bitmap", "p.jpg", [](const fs::path& p) {
             // A valid bitmap under the .jpg name, so the JPEG decoder is handed bytes that are
             // not a JPEG.
             test::WriteBytes(p, ReadBytes(CorpusFile("bmp/g/rgb24.bmp")));
         }, &typeid(EJPEG)},
        {"JPEG replaced by another JPEG", "p.jpg", [](const fs::path& p) {
             // A different valid JPEG, so the request is expected to render it and failure is
             // nullptr.
             test::WriteBytes(p, ReadBytes(CorpusFile("jpeg/flower.jpg")));
         }, nullptr},
    };
    // One folder and one scratch serve all cases, so each case must clean up after itself, and the
    // scratch must survive every failure before it.
    TempDir dir;
    ScratchFolder scratch;
    for (const ChangeCase& c : cases) {
        const auto picture = dir / c.name;
        // JPEG cases start from testorig.jpg and bitmap cases from hopper.bmp.
        const auto original = std::string(c.name) == "p.jpg" ? CorpusFile("jpeg/testorig.jpg") : CorpusFile("bmp/hopper.bmp");
        test::WriteBytes(picture, ReadBytes(original)); // writable, unlike the corpus
        test::WriteText(dir / "favicon.ico", "earlier");
        // The check passes on the unchanged picture; the change comes only after it.
        ASSERT_TRUE(NamesExistingFile(picture.string())) << c.what;
        c.change(picture);
        try {
            const auto report = RunIconRequest(picture, dir / "favicon.ico", test::WindowRequest(16, 3), scratch);
            // In a case that expects an exception, reaching this line is a failure.
            EXPECT_FALSE(c.failure) << c.what << ": no exception";
            ASSERT_TRUE(report && report->result > 0) << c.what;
            ExpectIcon(dir / "favicon.ico", 16);
        } catch (const Exception& e) {
            // In a case that expects success, an exception fails here and shows its message.
            ASSERT_TRUE(c.failure) << c.what << ": " << e.what();
            EXPECT_EQ(typeid(e), *c.failure) << c.what << ": " << e.what();
            EXPECT_FALSE(std::string(e.what()).empty()) << c.what;
            // The destination keeps its 7 bytes of text, so the failed request wrote nothing to
            // it.
            EXPECT_EQ(ReadBytes(dir / "favicon.ico"), (Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'})) << c.what;
        }
        // The picture back as it was: the same scratch folder serves the next request.
        fs::remove_all(picture);
        test::WriteBytes(picture, ReadBytes(original));
        // The same scratch is used again with the picture restored, which shows the failure left
        // the scratch usable.
        ASSERT_TRUE(RunIconRequest(picture, dir / "favicon.ico", test::WindowRequest(16, 3), scratch)) << c.what;
        ExpectIcon(dir / "favicon.ico", 16);
        fs::remove(picture);
        fs::remove(dir / "favicon.ico");
        // The picture and the destination are all that a case makes in dir, so an empty folder
        // means no stray file was left.
        EXPECT_TRUE(fs::is_empty(dir.path())) << c.what;
    }
}

// ---- The scratch folder goes away ----

TEST(ScratchFolderFaults, RemovedOrReplacedTheNextRequestWorks)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        // Receives the scratch path and the case folder, where a link target can be made.
        std::function<void(const fs::path& scratch, const TempDir& dir)> sabotage;
    };
    const Case cases[] = {
        {"removed", [](const fs::path& s, const TempDir&) { fs::remove_all(s); }},
        {"replaced by a file", [](const fs::path& s, const TempDir&) {
             // The folder must go before a file can take its name.
             fs::remove_all(s);
             test::WriteText(s, "a file");
         }},
        {"replaced by a link to another folder", [](const fs::path& s, const TempDir& dir) {
             fs::remove_all(s);
             // The link target lies inside the case folder, so the end of the case can check
             // whether anything was written through the link.
             fs::create_directory(dir / "elsewhere");
             fs::create_directory_symlink(dir / "elsewhere", s);
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        test::WriteBytes(dir / "p.bmp", test::EncodeBmp24(test::TestPicture(20, 20)));
        ScratchFolder scratch;
        // The first scratch path, kept for the comparison after the second request and for the
        // final cleanup.
        const fs::path first = scratch.path();
        // Gone while the icon is written, after the conversion.
        const WriteCall sabotaging = [&](int fd, const void* data, std::size_t size) {
            // The sabotage runs only on the first write, because afterwards first is gone, is a
            // file or is a link. is_symlink is checked before is_directory because is_directory
            // follows links.
            if (fs::exists(first) && !fs::is_symlink(first) && fs::is_directory(first))
                c.sabotage(first, dir);
            // Every write still reaches the real file descriptor, so the icon itself gets written.
            return ::write(fd, data, size);
        };
        const auto report = RunIconRequest(dir / "p.bmp", dir / "icon.ico", test::WindowRequest(16, 3), scratch, sabotaging);
        // Even with its scratch folder taken away during the write, the request still reports a
        // positive result.
        ASSERT_TRUE(report && report->result > 0) << c.what;

        // This request has no hook; the scratch object must notice that its folder is no longer a
        // real directory.
        ASSERT_TRUE(RunIconRequest(dir / "p.bmp", dir / "icon.ico", test::WindowRequest(16, 3), scratch)) << c.what;
        ExpectIcon(dir / "icon.ico", 16);
        // The scratch moved to a new path instead of reusing the sabotaged one.
        EXPECT_NE(scratch.path(), first) << c.what;
        // symlink_status does not follow links, so a link to a folder would not count as a
        // directory here.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(scratch.path()))) << c.what;
        // The new scratch holds the intermediate JPEG of this last request.
        EXPECT_TRUE(fs::exists(IntermediateJpegBase(scratch).string() + ".jpg")) << c.what;
        // Nothing was written through the link into the other folder.
        if (fs::exists(dir / "elsewhere")) {
            EXPECT_TRUE(fs::is_empty(dir / "elsewhere")) << c.what;
        }
        std::error_code ec;
        // first may be a file, a link or missing. The error_code overload keeps a failure to
        // remove it from throwing at the end of the case.
        fs::remove_all(first, ec);
    }
}

// ---- What survives a failure ----

struct RoadCase {
    const char* what;
    // Builds the picture in the case folder and returns its path. Some cases return a path that
    // does not exist or is not a file.
    std::function<std::filesystem::path(const TempDir&)> picture;
    // Most cases leave this default-constructed with {}.
    IconRequest choice;
    // A reference, so each case names the exact type the request must throw.
    const std::type_info& failure;
    // The earlier intermediate JPEG must stay: no conversion, or one that fails
    // before the JPEG encoder gets a row.
    bool intermediateKept;
};

std::function<std::filesystem::path(const TempDir&)> Written(const std::string& name, Bytes bytes)
{
    // Captures name and bytes by value, so the returned function still works after the arguments
    // of Written are gone.
    return [=](const TempDir& dir) {
        test::WriteBytes(dir / name, bytes);
        return dir / name;
    };
}

// A 16 x 16 RLE8 bitmap whose data ends inside an absolute run.
Bytes CutRleBitmap()
{
    // A 16 x 16 24-bit bitmap gives a valid file header and info header to patch.
    Bytes rle = test::EncodeBmp24(Bitmap(16, 16));
    // The first 54 bytes are the 14-byte file header and the 40-byte info header; the 24-bit
    // pixels are dropped.
    rle.resize(54);
    rle[28] = 8;  // bits per pixel
    rle[30] = 1;  // RLE8
    rle[46] = 2;  // two colours
    // The two-entry colour table, 4 bytes per entry in the order blue, green, red, reserved:
    // black, then white.
    rle.insert(rle.end(), {0, 0, 0, 0, 255, 255, 255, 0});
    // 62 is 54 header bytes plus the 8 bytes of the colour table.
    rle[10] = 62; // pixels after the colour table
    // RLE8 data: a run of 4 pixels of index 1, then escape 0 with count 20, which starts an
    // absolute run of 20 indices. Only 2 of those indices follow.
    rle.insert(rle.end(), {4, 1, 0, 20, 1, 1});
    return rle;
}

TEST(WhatSurvives, EveryFailureBeforeTheWriteLeavesTheDestinationAndTheIntermediateJpegAsTheRulesSay)
{
    namespace fs = std::filesystem;
    // The last 100 bytes of pixel data are cut off, while the header still promises all 20 rows.
    Bytes cutRows = test::EncodeBmp24(test::TestPicture(20, 20));
    cutRows.resize(cutRows.size() - 100);
    Bytes shortHeader = test::EncodeBmp24(test::TestPicture(20, 20));
    // 30 bytes end inside the 40-byte info header that starts at offset 14.
    shortHeader.resize(30);
    Bytes huge = test::EncodeBmp24(test::TestPicture(2, 2));
    // Offsets 18 and 22 hold the info header's little-endian width and height; the pixel data
    // stays that of a 2 x 2 picture.
    huge[18] = huge[22] = 0xA0; // 100000 x 100000 with the next byte
    huge[19] = huge[23] = 0x86;
    huge[20] = huge[24] = 0x01;
    // x.bmp starts with XX where a bitmap has BM, and carries an info header size of 40 at offset
    // 14. A case is listed with intermediateKept false when the earlier JPEG may be overwritten.
    const RoadCase cases[] = {
        {"missing bitmap", [](const TempDir& d) { return d / "gone.bmp"; }, {}, typeid(EFOpenError), true},
        {"folder named .bmp", [](const TempDir& d) {
             fs::create_directory(d / "f.bmp");
             return d / "f.bmp";
         }, {}, typeid(EFOpenError), true},
        {"FIFO named .bmp", [](const TempDir& d) {
             ::mkfifo((d / "q.bmp").c_str(), 0600);
             return d / "q.bmp";
         }, {}, typeid(EFOpenError), true},
        {"not a bitmap", Written("x.bmp", {'X', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0}), {},
         typeid(EInvalidGraphic), true},
        {"header cut short", Written("h.bmp", shortHeader), {}, typeid(EReadError), true},
        {"100000 x 100000 in a few bytes", Written("huge.bmp", huge), {}, typeid(EPictureTooLarge), true},
        {"rows cut short", Written("rows.bmp", cutRows), {}, typeid(EReadError), true},
        {"RLE data cut inside a run", Written("rle.bmp", CutRleBitmap()), {}, typeid(EReadError), true},
        {"empty bitmap", Written("e.bmp", {}), {}, typeid(EJPEG), false},
        {"bitmap smaller than the icon", Written("s.bmp", test::EncodeBmp24(test::TestPicture(8, 8))), {},
         typeid(EInvalidOperation), false},
        {"icon 0 pixels", Written("z.bmp", test::EncodeBmp24(test::TestPicture(8, 8))), test::WindowRequest(0, 3),
         typeid(EInvalidOperation), false},
        {"JPEG named .bmp", [](const TempDir& d) {
             // Real JPEG bytes under a .bmp name must be rejected as an invalid graphic.
             fs::copy_file(CorpusFile("jpeg/testorig.jpg"), d / "j.bmp");
             return d / "j.bmp";
         }, {}, typeid(EInvalidGraphic), true},
        {"unknown extension", Written("p.png", {1, 2, 3}), {}, typeid(EInvalidGraphic), true},
        {"icon picture", [](const TempDir& d) {
             // An icon file given as the picture is expected to fail with EConvertError.
             fs::copy_file(CorpusFile("ico/python.ico"), d / "p.ico");
             return d / "p.ico";
         }, {}, typeid(EConvertError), true},
        {"12-bit JPEG", [](const TempDir& d) {
             // A 12-bit JPEG from the corpus, which must fail in the JPEG decoder.
             fs::copy_file(CorpusFile("jpeg/monkey12.jpg"), d / "m.jpg");
             return d / "m.jpg";
         }, {}, typeid(EJPEG), true},
        {"bitmap named .jpg", [](const TempDir& d) {
             fs::copy_file(CorpusFile("bmp/g/rgb24.bmp"), d / "b.jpg");
             return d / "b.jpg";
         }, {}, typeid(EJPEG), true},
    };
    for (const RoadCase& c : cases) {
        TempDir dir;
        ScratchFolder scratch;
        // An earlier request's intermediate JPEG and icon.
        test::WriteBytes(dir / "earlier.bmp", test::EncodeBmp24(test::TestPicture(24, 24, 3)));
        // Gives the scratch an intermediate JPEG from an earlier success, which the cases with
        // intermediateKept must leave as it is.
        ASSERT_TRUE(RunIconRequest(dir / "earlier.bmp", dir / "favicon.ico", test::WindowRequest(16, 3), scratch));
        const fs::path intermediate = IntermediateJpegBase(scratch).string() + ".jpg";
        const Bytes earlierJpeg = ReadBytes(intermediate);
        fs::create_directory(dir / "out");
        // The icon moves into out, so the snapshot holds it alone, away from the pictures the
        // cases write into dir.
        fs::rename(dir / "favicon.ico", dir / "out" / "favicon.ico");
        const auto before = Snapshot(dir / "out");

        const auto picture = c.picture(dir);
        try {
            // Any return without an exception counts as a failure of the case.
            RunIconRequest(picture, dir / "out" / "favicon.ico", c.choice, scratch);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const Exception& e) {
            // The exception's dynamic type must match exactly; a derived type fails.
            EXPECT_EQ(typeid(e), c.failure) << c.what << ": " << e.what();
        }
        // The failed request changed nothing in out, neither the earlier icon nor any stray file.
        EXPECT_EQ(Snapshot(dir / "out"), before) << c.what;
        if (c.intermediateKept) {
            EXPECT_EQ(ReadBytes(intermediate), earlierJpeg) << c.what;
        }
    }
}

TEST(WhatSurvives, AFailureAfterTheConversionLeavesTheNewIntermediateJpeg)
{
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        IconRequest choice;
        std::function<fs::path(const TempDir&)> destination;
        // Left empty in most cases and passed to RunIconRequest as given.
        WriteCall write;
        // Result 0 stands for an exception, because report stays empty when one is thrown.
        std::int32_t result; // 0: an exception
    };
    // Fails every write call with ENOSPC.
    const WriteCall noSpace = [](int, const void*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    const Case cases[] = {
        {"too small for the icon", test::WindowRequest(64, 3), [](const TempDir& d) { return d / "i.ico"; }, {}, 0},
        {"the icon cannot be written", test::WindowRequest(16, 3), [](const TempDir& d) { return d / "i.ico"; }, noSpace, -7},
        {"the destination is a folder", test::WindowRequest(16, 3), [](const TempDir& d) {
             fs::create_directory(d / "f.ico");
             return d / "f.ico";
         }, {}, -6},
        {"the destination's folder is missing", test::WindowRequest(16, 3), [](const TempDir& d) { return d / "no" / "i.ico"; }, {},
         -6},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ScratchFolder scratch;
        test::WriteBytes(dir / "old.bmp", test::EncodeBmp24(test::TestPicture(40, 40, 1)));
        // An earlier request leaves the intermediate JPEG of a 40 x 40 picture, which the new
        // request must replace.
        ASSERT_TRUE(RunIconRequest(dir / "old.bmp", dir / "old.ico", test::WindowRequest(16, 3), scratch));
        test::WriteBytes(dir / "new.bmp", test::EncodeBmp24(test::TestPicture(50, 50, 2)));
        // The reference conversion of the new picture, written as dir/expected.jpg.
        ConvertBmpToJpeg(dir / "new.bmp", dir / "expected");

        std::optional<WriteReport> report;
        // Only EInvalidOperation is caught here; any other exception fails the test.
        try {
            report = RunIconRequest(dir / "new.bmp", c.destination(dir), c.choice, scratch, c.write);
        } catch (const EInvalidOperation&) {
        }
        EXPECT_EQ(report ? report->result : 0, c.result) << c.what;
        // The intermediate JPEG matches a direct conversion of new.bmp, so the conversion finished
        // and its JPEG stays even though the icon step failed.
        EXPECT_EQ(ReadBytes(IntermediateJpegBase(scratch).string() + ".jpg"), ReadBytes(dir / "expected.jpg"))
            << c.what;
    }
}

} // namespace
} // namespace bqw
