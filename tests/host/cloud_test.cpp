// liborvanta-cloud-svc, on real files, with a service of a few callbacks.

#include "orvanta_cloud.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <set>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include "account.h"
#include "cloud_store.h"
#include "device.h"
#include "files.h"
#include "history.h"
#include "host.h"
#include "ime_backup_trusted_folder.h"
#include "paths.h"
#include "report.h"
#include "shared_names.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace
{

const CloudRecords TWO_RECORDS = {{"0", "1700000000999", "{\"a\":\"\xc3\xa9 \\\\ \\\"\"}"},
                                  {"1", std::nullopt, "second"}};

/// Returns the message with which `action` throws, or "".
std::string refusal(const std::function<void()> &action)
{
    try {
        action();
        return "";
    } catch (const HostError &error) {
        return error.what();
    }
}

void expect_in(const std::string &text, const std::string &part)
{
    EXPECT_NE(text.find(part), std::string::npos) << "\"" << text << "\" lacks \"" << part << "\"";
}

/// A device in memory.
struct FakeDevice : Device {
    std::vector<DeviceValue> read(std::span<const SettingRow> rows) override
    {
        if (!is_readable)
            throw PlatformError("the device can't be read");
        std::vector<DeviceValue> values;
        for (const SettingRow &row : rows)
            values.push_back(state[index_of(row)]);
        return values;
    }
    std::string refuses(const SettingRow &row, const DeviceValue &value) override
    {
        return row.form == SettingForm::identifier && value == DeviceValue("refused") ? "no such keyboard"
                                                                                      : "";
    }
    void write(const SettingRow &row, const DeviceValue &value) override
    {
        const size_t number = account().begin({row.place, row.key, state[index_of(row)], value});
        state[index_of(row)] = value;
        account().end(number, Change::Outcome::made);
    }
    void require_writable(const SettingRow &) override {}
    void make_durable() override
    {
        if (!is_durable)
            throw PlatformError("the disk is broken");
    }
    std::string durability_warning() override { return ""; }
    bool serves(const SettingRow &row) override { return row.place != foreign; }
    std::string daemon_address() override { return ""; }

    DeviceState state = {"kbd", "en_US#ko_KR#", true, false, 1, 0, true, 1, 0, "en_US#ko_KR#", "ko_KR#"};
    bool is_readable = true;
    bool is_durable = true;
    std::optional<SettingPlace> foreign;
};

FakeDevice device;

std::string refuses(const SettingRow &row, const DeviceValue &value)
{
    return device.refuses(row, value);
}

/// Returns the snapshot in a backup of the device.
std::string snapshot_of_device()
{
    return write_snapshot(plan_backup(device.state, refuses).snapshot);
}

class Cloud : public testing::Test
{
protected:
    Cloud()
    {
        setenv("IME_BACKUP_HOST_DIR", root.path.c_str(), 1);
        unsetenv("IME_BACKUP_CLOUD_STORE");
    }
    ~Cloud() override
    {
        unsetenv(RESTORE_VARIABLE);
        orvanta_cloud_deinitialize();
        device.~FakeDevice();
        new (&device) FakeDevice;
    }

    const TempDir root;
};

TEST_F(Cloud, ARecordIsAddedOnceAndHoldsUtf8)
{
    orvanta_cloud_list_handle list = nullptr;
    orvanta_cloud_record_handle record = nullptr;
    ASSERT_EQ(orvanta_cloud_list_create(&list) + orvanta_cloud_record_create(&record), 0);
    EXPECT_EQ(orvanta_cloud_list_add(list, record), 0);
    EXPECT_NE(orvanta_cloud_list_add(list, record), 0);
    EXPECT_NE(orvanta_cloud_record_set_value(record, "\xff"), 0);
}

/// Returns a record file around records that another program wrote, with their checksum.
std::string frame(const std::string &records)
{
    g_autofree gchar *checksum = g_compute_checksum_for_string(G_CHECKSUM_SHA256, records.c_str(), -1);
    return R"({"format":"ime-backup-records","version":1,"sha256":")" + std::string(checksum) +
           R"(","records":)" + records + "}";
}

TEST_F(Cloud, RecordFileIsRefusedWhenAnyByteDiffers)
{
    const std::string content = encode_record_file(TWO_RECORDS);
    EXPECT_EQ(encode_record_file(decode_record_file(content)), content);
    EXPECT_EQ(decode_record_file(content).at(0).value, TWO_RECORDS[0].value);
    EXPECT_EQ(decode_record_file(content).at(1).date, std::nullopt);
    for (size_t i = 0; i < content.size(); i++) {
        EXPECT_NE(refusal([&] { decode_record_file(content.substr(0, i)); }), "") << "cut at " << i;
        for (const char change : {'\x01', '\x20', '\x80'}) {
            std::string changed = content;
            changed[i] = static_cast<char>(changed[i] ^ change);
            EXPECT_NE(refusal([&] { decode_record_file(changed); }), "") << "byte " << i;
        }
    }
    EXPECT_NE(refusal([&] { decode_record_file(content + "\n"); }), "");
    std::string later = content;
    later.replace(later.find("\"version\":1"), 11, "\"version\":2");
    expect_in(refusal([&] { decode_record_file(later); }), "later version");
    for (const char *other : {"", " ", "null", "{}", R"({"format":7})", R"({"format":"ime-backup-records"})"})
        EXPECT_NE(refusal([&] { decode_record_file(other); }), "") << other;
    for (const char *other : {"7", "{", "", R"([{"value":"})"})
        EXPECT_NE(refusal([&] { decode_record_file(frame(other)); }), "") << other;

    // Another writer may escape characters differently.
    EXPECT_EQ(decode_record_file(frame(R"([{"value":"\u001fa\u0061"}])")).at(0).value, "\x1f"
                                                                                       "aa");
    EXPECT_EQ(decode_record_file(frame("[7,{\"key\":1}]")).size(), 2)
        << "records without key, date and value";
}

TEST_F(Cloud, AValueThatParsersReadDifferentlyIsRefused)
{
    const auto repeated = [](const char *text, int count) {
        std::string all;
        for (int i = 0; i < count; i++)
            all += text;
        return all;
    };
    const struct {
        std::string text;
        bool refused;
    } cases[] = {
        {"{}", false},
        {"no JSON", false}, // fails alone, without the other records
        {"", false},
        {"{\"a\":1,}", false},
        {"{\"a\":/**/1}", true},
        {"{'a':1}", true},
        {"{\"a\":01}", true},
        {R"({"a":"\377"})", true},
        {R"({"a":"\u0000"})", true},
        {R"({"a":9223372036854775808})", true},
        {R"({"a":-9223372036854775807})", false},
        {R"({"a":1e300})", true},
        {R"({"a":1e400})", true},
        {"\xef\xbb\xbf{}", true},
        {repeated("[", 50'000), true},
        {"[" + repeated("\"]\",", 3000), false},
        {R"({"default_keyboard":")" + repeated("[", 1010) + "\"}", false},
        {repeated("[", 900) + repeated("]", 900), false},
        {repeated("[", 1010) + repeated("]", 1010), true},
        {"[" + repeated("[],", 2000) + "7]", false},
    };
    for (const auto &test : cases) {
        const std::string reason = refusal([&] {
            decode_record_file(encode_record_file({{"0", "1", test.text}}));
        });
        EXPECT_EQ(!reason.empty(), test.refused) << test.text.substr(0, 30) << reason;
    }
    EXPECT_NE(refusal([&] { decode_record_file(frame(repeated("[", 50'000))); }), "");
    EXPECT_NE(refusal([&] { decode_record_file(frame(R"([{"key":"a\u0000"}])")); }), "");
    EXPECT_NE(refusal([&] { decode_record_file(repeated("[", 50'000)); }), "");
}

TEST_F(Cloud, StoreNumbersBackupsAndIgnoresOtherFiles)
{
    const fs::path folder = root.path / "cloud";
    write_file(folder / "backup-000001.json.new", "half a backup");
    for (const char *name :
         {"backup-x.json", "backup-.json", "backup-77.json", "backup-9223372036854775807.json", "notes.txt"})
        write_file(folder / name, "");
    const auto opened = open_store();
    CloudStore &store = *opened;
    expect_in(refusal([&] { store.find(""); }), "no backup yet");
    const std::string content = encode_record_file(TWO_RECORDS);
    EXPECT_EQ(store.add(content), 1);
    EXPECT_EQ(store.add("two"), 2);
    fs::rename(folder / "backup-000001.json", folder / "backup-000009.json");
    EXPECT_EQ(store.add("ten"), 10);
    EXPECT_EQ(store.list().numbers, (std::vector<BackupNumber>{2, 9, 10}));
    EXPECT_EQ(store.list().misnamed,
              (std::vector<std::string>{"backup-77.json", "backup-9223372036854775807.json"}));
    EXPECT_EQ(store.find(""), 10);
    EXPECT_EQ(store.read(9).content, content);
    EXPECT_THROW(store.read(2), DamagedError);
    EXPECT_THROW(store.read(1), NoBackupError);
    for (const char *unknown : {"1", "0", "-2", "two", "2/../9"})
        expect_in(refusal([&] { store.find(unknown); }), "no backup");
    EXPECT_FALSE(fs::exists(folder / "backup-000001.json.new"));
    fs::rename(folder / "backup-000010.json", folder / "backup-999999999999.json");
    expect_in(refusal([&] { store.add("more"); }), "no number left");

    fs::resize_file(folder / "backup-000002.json", 200'000'000);
    expect_in(refusal([&] { store.read(2); }), "larger");
    setenv("IME_BACKUP_CLOUD_STORE", (folder / "notes.txt").c_str(), 1);
    expect_in(refusal([] { open_store()->list(); }), "can't list the folder");
    setenv("IME_BACKUP_CLOUD_STORE", "file:///tmp", 1);
    expect_in(refusal([] { open_store(); }), "must be a folder's path");
}

TEST_F(Cloud, APlaceIsShownWithoutItsSecrets)
{
    const struct {
        std::string place;
        std::string shown;
    } cases[] = {
        {"rclone:s3:desk", "rclone:s3:desk"},
        {"rclone:dav,pass=SECRET:a/b", "rclone:dav,pass=***:a/b"},
        {"rclone::webdav,url='https://me:SECRET@host/',pass=SECRET,vendor=other:x",
         "rclone::webdav,url='https://***@host/',pass=***,vendor=other:x"},
        {R"(rclone::sftp,host=box,pass="SECRET,""SECRET:",key_pem='SECRET''SECRET:':x)",
         "rclone::sftp,host=box,pass=***,key_pem=***:x"},
        {"rclone::crypt,remote=':sftp,pass=''SECRET'':',password=SECRET:x",
         "rclone::crypt,remote=***,password=***:x"},
        {R"(rclone:dav,pass="SECRET,SECRET)", "rclone:dav,pass=***"},
        {R"(Failed to create file system for ":webdav,url=\"https://me:SECRET@host\",pass=\"a,SECRET\":x": no)",
         R"(Failed to create file system for ":webdav,url=\"https://***@host\",pass=***:x": no)"},
        {"https://me:SECRET@SECRET@host/x", "https://***@host/x"},
        {"Propfind \"https://host/x\": nobody@host, code=7",
         "Propfind \"https://host/x\": nobody@host, code=***"},
    };
    for (const auto &test : cases)
        EXPECT_EQ(CloudStore::without_secrets(test.place), test.shown);
    setenv("IME_BACKUP_CLOUD_STORE", "rclone:dav,pass=SECRET:x", 1);
    EXPECT_EQ(open_store()->location(), "rclone:dav,pass=***:x");
    setenv("IME_BACKUP_CLOUD_STORE", "https://me:SECRET@host", 1);
    expect_in(refusal([] { open_store(); }), "https://***@host can't be used");
}

TEST_F(Cloud, NoNumberIsGivenTwice)
{
    const auto opened = open_store();
    CloudStore &store = *opened;
    for (int i = 0; i < 3; i++)
        store.add("");
    const auto remove = [&](const std::vector<BackupNumber> &numbers) {
        store.remove([&](const auto &) { return numbers; });
    };
    remove({3, 1});
    EXPECT_EQ(store.add(""), 4);
    // A kill or a power cut kept the number 4 from being remembered.
    const fs::path lock = root.path / "cloud/.lock";
    for (const std::string &remembered : {"3\n"s, ""s, "99999999999999\n"s, "3\0\0"s, "\0\0\n"s}) {
        write_file(lock, remembered);
        const BackupNumber newest = store.find("");
        remove({newest});
        EXPECT_EQ(store.add(""), newest + 1) << remembered;
    }
    // A file that is not a store's lock belongs to the user, and is not touched.
    const fs::path other = root.path / "other";
    const std::pair<const char *, std::function<void()>> others[] = {
        {"not a regular file", [&] { fs::create_symlink(other, lock); }},
        {"not a regular file", [&] { fs::create_directory(lock); }},
        {"another hard link",
         [&] {
             write_file(lock, "");
             fs::create_hard_link(lock, other);
         }},
        {"not a backup number", [&] { write_file(lock, "9 lives"); }},
        {"not a backup number", [&] { write_file(lock, std::string(10'000, '9')); }},
    };
    for (const auto &[reason, make] : others) {
        fs::remove(lock);
        make();
        for (const std::string &refused : {refusal([&] { store.add(""); }), refusal([&] { remove({1}); }),
                                           refusal([&] { store.require_writable(); })})
            expect_in(refused, reason);
    }
    fs::remove(lock);
    EXPECT_EQ(open_store([](const std::string &) { return BackupNumber{20}; })->add(""), 21)
        << "the history knows of backup 20";
    EXPECT_EQ(open_store([](const std::string &) { return BackupNumber{30}; })->add(""), 22);
    std::vector<pid_t> children;
    for (int child = 0; child < 4; child++)
        if (children.push_back(fork()); children.back() == 0) {
            for (int i = 0; i < 20; i++)
                remove({store.add("")});
            _exit(0);
        }
    int status = -1;
    for (const pid_t child : children)
        EXPECT_EQ(waitpid(child, &status, 0) + status, child);
    EXPECT_EQ(store.add(""), 22 + 4 * 20 + 1);
}

TEST_F(Cloud, AReportIsReadAsItWasWritten)
{
    const Change change = {SettingPlace::configuration, "k\n", true, 7, Change::Outcome::pending};
    Change made = change;
    made.outcome = Change::Outcome::made;
    ExchangeReport report;
    report.operation = "restore";
    report.result = ExchangeReport::Result::no_platform;
    report.reason = "why";
    report.backup = 12;
    report.storing = true;
    report.stored = true;
    report.records = {{"0", "1", std::nullopt, true}};
    report.settings = {{"selected_lang", "a#\xff", std::vector<std::string>{"a"}, {}, "x"},
                       {"handwriting", {}, {}, true, ""}};
    report.changes = {made};
    const std::string text = encode_change(0, change) + encode_change(0, made);
    EXPECT_EQ(encode_report(decode_report(text + encode_report(report))), encode_report(report));
    EXPECT_EQ(decode_report(text).changes.at(0).outcome, Change::Outcome::made);
    EXPECT_EQ(decode_report(text).result, ExchangeReport::Result::undecided);
    EXPECT_EQ(decode_report(text.substr(0, text.size() - 1)).changes.at(0).outcome, Change::Outcome::pending)
        << "the last line was being written";
    for (const char *other : {"{}\n", "7\n", "x\n", "{\"change\":7}\n", "{\"change\":\"x\"}\n"})
        EXPECT_NE(refusal([&] { decode_report(other); }), "") << other;
}

// A service whose answers a test chooses.

struct Service {
    int ready = 1;
    bool send_keys = true;
    const char *key = "0"; ///< of a filled record
    const char *date = "1700000000999";
    bool add_record = false;
    bool tamper = false;                        ///< changes the file that was written
    std::optional<std::string> value = "right"; ///< "right" is the plan's snapshot
    std::string written_path = IME_BACKUP_BACKUP_FILE;
    std::string sent_path = IME_BACKUP_BACKUP_FILE;
    std::set<std::string> failing = {}; ///< values of the records that fail
    bool hand_back = true;
    bool hand_back_all = true;
    const char *restored_key = nullptr;      ///< instead of the index
    std::function<void()> meanwhile = [] {}; ///< a change of the device

    std::string called = {}; ///< the callbacks, in their order
    int result = -1;
} service;

void on_prepare_backup()
{
    service.called += "prepare ";
    orvanta_cloud_backup_record_send_preparation_completed_response(service.ready);
}

void on_keys_and_dates()
{
    service.called += "keys ";
    orvanta_cloud_list_handle list = nullptr;
    orvanta_cloud_record_handle record = nullptr;
    orvanta_cloud_list_create(&list);
    orvanta_cloud_record_create(&record);
    orvanta_cloud_record_set_key(record, "0");
    orvanta_cloud_record_set_date(record, "1700000000999");
    orvanta_cloud_list_add(list, record);
    EXPECT_EQ(orvanta_cloud_backup_record_send_keys_and_dates(service.send_keys ? list : nullptr,
                                                              service.send_keys),
              0);
    orvanta_cloud_list_destroy(list);
}

void on_backup(orvanta_cloud_list_handle list)
{
    service.called += "backup ";
    const std::string right = snapshot_of_device();
    service.meanwhile();
    orvanta_cloud_record_handle record = nullptr;
    EXPECT_EQ(orvanta_cloud_list_get_current_record(list, &record), 0);
    if (service.value)
        orvanta_cloud_record_set_value(record,
                                       service.value == "right" ? right.c_str() : service.value->c_str());
    orvanta_cloud_record_set_key(record, service.key);
    orvanta_cloud_record_set_date(record, service.date);
    if (service.add_record && orvanta_cloud_record_create(&record) == 0)
        orvanta_cloud_list_add(list, record);
    if (!service.written_path.empty())
        orvanta_cloud_file_create_file(list, service.written_path.c_str());
    if (service.tamper)
        write_file(host_path(service.written_path), encode_record_file(TWO_RECORDS));
    if (service.sent_path.empty())
        orvanta_cloud_backup_record_send_backup_path(nullptr, 0);
    else
        orvanta_cloud_backup_record_send_backup_path(service.sent_path.c_str(), 1);
    orvanta_cloud_list_destroy(list);
}

void on_completed(int result)
{
    service.called += "completed ";
    service.result = result;
}

void on_prepare_restore()
{
    service.called += "prepare ";
    orvanta_cloud_restore_record_send_preparation_completed_response(service.ready);
}

void on_path()
{
    service.called += "path ";
    orvanta_cloud_restore_record_send_restoration_path(IME_BACKUP_RESTORE_FILE, 1);
}

void on_restoration(orvanta_cloud_source_handle source)
{
    service.called += "restoration ";
    orvanta_cloud_list_handle list = nullptr;
    ASSERT_EQ(orvanta_cloud_file_create_record_list(source, &list), 0);
    std::vector<std::optional<std::string>> applied;
    int count = 0;
    ASSERT_EQ(orvanta_cloud_list_get_record_count(list, &count), 0);
    for (int i = 0; i < count; i++, orvanta_cloud_list_move_to_next(list)) {
        orvanta_cloud_record_handle record = nullptr;
        char *value = nullptr;
        orvanta_cloud_list_get_current_record(list, &record);
        orvanta_cloud_record_get_value(record, &value);
        if (value == nullptr || !read_snapshot(value) || service.failing.contains(value)) {
            orvanta_cloud_record_set_fail(record);
        } else {
            orvanta_cloud_record_set_key(record, service.restored_key == nullptr ? std::to_string(i).c_str()
                                                                                 : service.restored_key);
            applied.emplace_back(value);
        }
        g_free(value);
    }
    const RestorePlan plan = plan_restore(applied, device.state, refuses);
    for (const SettingRow &row : SETTINGS)
        if (plan.device[index_of(row)] != device.state[index_of(row)])
            device.write(row, plan.device[index_of(row)]);
    service.meanwhile();
    if (!service.hand_back_all) {
        orvanta_cloud_list_destroy(list);
        orvanta_cloud_list_create(&list);
    }
    orvanta_cloud_restore_record_send_record_list(service.hand_back ? list : nullptr, service.hand_back);
    orvanta_cloud_list_destroy(list);
}

void register_backup(bool info = false)
{
    orvanta_cloud_backup_record_set_preparation_cb(on_prepare_backup, nullptr);
    orvanta_cloud_backup_record_set_sending_keys_and_dates_cb(on_keys_and_dates, nullptr);
    if (!info)
        orvanta_cloud_backup_record_set_backup_cb(on_backup, nullptr);
    EXPECT_EQ(orvanta_cloud_backup_record_set_completed_cb(on_completed, nullptr), 0);
}

Descriptor report_file; ///< of the latest exchange

ExchangeReport run_exchange(bool restore, Service with = {}, bool info = false)
{
    service = std::move(with);
    report_file = Descriptor(memfd_create("report", 0));
    setenv(REPORT_VARIABLE, name_report_file(report_file.get(), report_file.get()).c_str(), 1);
    EXPECT_EQ(orvanta_cloud_initialize(), 0);
    if (restore) {
        orvanta_cloud_restore_record_set_preparation_cb(on_prepare_restore, nullptr);
        orvanta_cloud_restore_record_set_sending_restoration_path_cb(on_path, nullptr);
        orvanta_cloud_restore_record_set_restoration_cb(on_restoration, nullptr);
        EXPECT_EQ(orvanta_cloud_restore_record_set_completed_cb(on_completed, nullptr), 0);
    } else {
        register_backup(info);
    }
    EXPECT_TRUE(service.called.empty()) << "the exchange starts from the main loop";
    while (service.result < 0)
        g_main_context_iteration(nullptr, TRUE);
    unsetenv(REPORT_VARIABLE);
    ExchangeReport report = decode_report(read_from(report_file, 0));
    EXPECT_EQ(report.result == ExchangeReport::Result::succeeded, service.result == 1);
    return report;
}

TEST_F(Cloud, ExchangesCallInOrder)
{
    EXPECT_EQ(run_exchange(false).reason + service.called, "prepare keys backup completed ");
    EXPECT_EQ(run_exchange(false, {}, true).reason + service.called, "prepare keys completed ");
    EXPECT_EQ(run_exchange(true).reason + service.called, "prepare path restoration completed ");
    EXPECT_EQ(open_store()->list().numbers, std::vector<BackupNumber>{1});

    for (const char *name : {"history.jsonl", "cloud", "opt", "cloud/backup-000001.json",
                             &IME_BACKUP_BACKUP_FILE[1], &IME_BACKUP_RESTORE_FILE[1]})
        EXPECT_EQ(fs::status(root.path / name).permissions() & fs::perms(077), fs::perms::none) << name;
}

TEST_F(Cloud, ABackupSucceedsOnlyWhole)
{
    // The file of an earlier backup is at the path of the next one.
    ASSERT_EQ(run_exchange(false).reason, "");
    write_file(root.path / "blocked", "a file where a folder should be");
    const struct {
        const char *reason;
        std::function<void(Service &)> change;
    } cases[] = {
        {"not ready", [](Service &s) { s.ready = 0; }},
        {"announced no records", [](Service &s) { s.send_keys = false; }},
        {"record \"9\" that was not announced", [](Service &s) { s.key = "9"; }},
        {"record \"0\" that was not announced", [](Service &s) { s.date = "1"; }},
        {"different number of records", [](Service &s) { s.add_record = true; }},
        {"changed after it was written", [](Service &s) { s.tamper = true; }},
        {"nothing to back up", [](Service &s) { s.sent_path = ""; }},
        {"has no value", [](Service &s) { s.value.reset(); }},
        {"wrote no backup file", [](Service &s) { s.written_path = ""; }},
        {"wrote no backup file", [](Service &s) { s.sent_path = "/elsewhere"; }},
        {"blocked", [](Service &s) { s.written_path = s.sent_path = "/blocked/backup.dat"; }},
        {"no folder", [](Service &s) { s.written_path = s.sent_path = "/missing/backup.dat"; }},
        {"absolute path", [](Service &s) { s.written_path = s.sent_path = "/../backup.dat"; }},
    };
    for (const auto &test : cases) {
        Service with;
        test.change(with);
        const ExchangeReport report = run_exchange(false, with);
        expect_in(report.reason, test.reason);
    }
    EXPECT_EQ(open_store()->list().numbers, std::vector<BackupNumber>{1});
}

const SettingRow &HANDWRITING = SETTINGS[2];
const SettingRow &PREDICTION = SETTINGS[3];

TEST_F(Cloud, ABackupHoldsTheDevicesSettings)
{
    const std::string right = snapshot_of_device();
    const auto with = [&](const std::string &from, const std::string &to) {
        std::string text = right;
        return text.replace(text.find(from), from.size(), to);
    };
    const struct {
        std::string value;
        const char *reason;
    } lies[] = {
        {with("kbd", "kb"), "default_keyboard (kb instead of kbd)"},
        {with("\"kbd\"", "7"), "default_keyboard ((not set) instead of kbd)"},
        {with(R"({"lang_id":"en_US"},)", ""), "selected_lang (ko_KR instead of en_US,ko_KR)"},
        {with("en_US", "ko_KR"), "selected_lang (ko_KR,ko_KR instead of en_US,ko_KR)"},
        {with("\"handwriting\":true", "\"handwriting\":false"), "handwriting (false instead of true)"},
        {with("\"handwriting\":true", "\"handwriting\":1"), "invalid snapshot: handwriting"},
        {with("\"prediction\":false,", ""), "prediction ((not set) instead of false)"},
        {with("}", ",\"mood\":1}"), "invalid snapshot: selected_lang"},
        {with("false}", "false,\"mood\":1}"), "invalid snapshot: \"mood\" is not a setting"},
        {right.substr(0, right.size() - 1), "can't be read"},
        {"[]", "can't be read"},
        {"", "can't be read"},
    };
    for (const auto &lie : lies) {
        const ExchangeReport report = run_exchange(false, {.value = lie.value});
        EXPECT_EQ(report.result, ExchangeReport::Result::failed);
        expect_in(report.reason, lie.reason);
    }
    EXPECT_TRUE(open_store()->list().numbers.empty());

    // Another program changes a setting, before or after the service reads it.
    EXPECT_EQ(run_exchange(false, {.meanwhile = [] { device.state[index_of(PREDICTION)] = true; }}).reason,
              "");
    EXPECT_EQ(run_exchange(false, {.value = with("\"handwriting\":true", "\"handwriting\":false"),
                                   .meanwhile =
                                       [] {
                                           device.state[index_of(PREDICTION)] = false;
                                           device.state[index_of(HANDWRITING)] = false;
                                       }})
                  .reason,
              "");

    // Settings in another library's store are not compared, and the result says so.
    device.foreign = SettingPlace::settings_store;
    const std::string lie = with("\"handwriting\":true", "\"handwriting\":false");
    EXPECT_EQ(run_exchange(false, {.value = lie}).reason,
              "not checked, since kept by another library: selected_lang, handwriting, prediction");
    expect_in(run_exchange(false, {.value = with("kbd", "kb")}).reason,
              "default_keyboard (kb instead of kbd)");
}

TEST_F(Cloud, AnUnusableDeviceIsNotBackedUp)
{
    using Result = ExchangeReport::Result;
    const struct {
        size_t setting;
        DeviceValue value;
        Result result;
        const char *reason;
    } cases[] = {
        {0, std::nullopt, Result::no_keyboard, "no input method is active"},
        {0, "refused", Result::no_keyboard, "no usable identifier"},
        {2, "often", Result::no_platform, "another type under db/ise/hand_write"},
    };
    const DeviceState before = device.state;
    for (const auto &test : cases) {
        device.state[test.setting] = test.value;
        const ExchangeReport report = run_exchange(false);
        EXPECT_EQ(report.result, test.result);
        expect_in(report.reason, test.reason);
        device.state = before;
    }
    device.is_readable = false;
    EXPECT_EQ(run_exchange(false).reason, "the device can't be read");
    EXPECT_EQ(service.called, "prepare keys completed ");
    device.is_readable = true;

    // A backup changes no setting, except that it gives an unset one its default.
    const auto change = [] {
        EXPECT_THROW(device.write(PREDICTION, true), PlatformError);
        EXPECT_THROW(device.write(SETTINGS[1], "fr_FR#"), PlatformError);
        device.write(SETTINGS[1], DEFAULT_SELECTED_LANG);
    };
    device.state[1] = std::nullopt;
    const ExchangeReport report = run_exchange(false, {.meanwhile = change});
    EXPECT_EQ(report.reason, "");
    EXPECT_EQ(report.changes.back().outcome, Change::Outcome::made);
    EXPECT_EQ(open_store()->list().numbers, std::vector<BackupNumber>{1});
}

TEST_F(Cloud, ARestoreSucceedsOnlyWhole)
{
    EXPECT_EQ(run_exchange(true).result, ExchangeReport::Result::no_backup);
    open_store()->add(encode_record_file({{"a", "1", "{}"}, {"b", "1", "no JSON"}, {"c", "1", "[]"}}));
    open_store()->add("damaged");
    open_store()->add(encode_record_file({{"0", "1", "{\"a\":/**/1}"}}));
    for (const char *number : {"2", "3"}) {
        setenv(RESTORE_VARIABLE, number, 1);
        const ExchangeReport refused = run_exchange(true);
        expect_in(refused.reason, "is refused");
        EXPECT_EQ(refused.result, ExchangeReport::Result::damaged);
        EXPECT_EQ(service.called, "prepare path completed ");
    }
    setenv(RESTORE_VARIABLE, "1", 1);
    const ExchangeReport report = run_exchange(true);
    EXPECT_EQ(report.reason, R"(not restored: record "b")");
    ASSERT_EQ(report.records.size(), 3);
    EXPECT_EQ(*report.records[0].key + *report.records[1].key + *report.records[2].key, "0b2");
    EXPECT_FALSE(report.records[2].failed);

    expect_in(run_exchange(true, {.failing = {"[]"}}).reason, "did not restore record \"2\"");
    expect_in(run_exchange(true, {.hand_back = false}).reason, "handed back no records");
    expect_in(run_exchange(true, {.hand_back_all = false}).reason, "did not hand back all");
    expect_in(run_exchange(true, {.restored_key = "9"}).reason, "under another key");
    open_store()->add(encode_record_file({}));
    setenv(RESTORE_VARIABLE, "", 1);
    EXPECT_EQ(run_exchange(true, {.hand_back = false}).reason, "backup 4 holds no record");
}

TEST_F(Cloud, ARestoreIsComparedWithItsPlan)
{
    using Result = ExchangeReport::Result;
    open_store()->add(encode_record_file({{"0", "1", R"({"default_keyboard":"other","prediction":true})"}}));
    const struct {
        std::function<void()> meanwhile;
        Result result;
        const char *reason;
        DeviceValue prediction;
        const char *why;
    } cases[] = {
        {[] {}, Result::succeeded, "", true, ""},
        {[] { device.write(PREDICTION, false); }, Result::failed,
         "not restored: prediction (false instead of true)", false, "should be true"},
        {[] { device.write(PREDICTION, {}); },
         Result::failed,
         "not restored: prediction ((not set) instead of true)",
         {},
         "should be true"},
        {[] { device.state[index_of(DOWNLOADED_LISTS[0])] = "fr_FR#"; }, Result::failed,
         "not restored: downloaded_lang (fr_FR instead of en_US,ko_KR)", true, ""},
        {[] { EXPECT_THROW(device.write(DOWNLOADED_LISTS[0], "fr_FR#"), PlatformError); }, Result::succeeded,
         "", true, ""},
        {[] {
             account().note({SettingPlace::settings_store, "a problem"});
         },
         Result::no_platform, "a problem", true, ""},
        {[] {
             account().note({SettingPlace::configuration, "a problem"});
         },
         Result::no_daemon, "a problem", true, ""},
        {[] { device.is_readable = false; }, Result::no_daemon, "the device can't be read", false,
         "not checked"},
        {[] { device.is_durable = false; }, Result::no_platform, "the disk is broken", true, ""},
        {[] { device.foreign = SettingPlace::settings_store; }, Result::succeeded,
         "not checked, since kept by another library: selected_lang, handwriting, prediction", false,
         "not checked"},
    };
    for (const auto &test : cases) {
        device.~FakeDevice();
        new (&device) FakeDevice;
        const ExchangeReport report = run_exchange(true, {.meanwhile = test.meanwhile});
        EXPECT_EQ(report.reason, test.reason);
        EXPECT_EQ(report.result, test.result);
        EXPECT_EQ(report.settings.at(3).before, DeviceValue(false));
        EXPECT_EQ(report.settings.at(3).after, test.prediction) << test.reason;
        EXPECT_EQ(report.settings.at(3).why, test.why) << test.reason;
        EXPECT_EQ(report.settings.at(2).why,
                  std::string(test.why) == "not checked" ? "not checked" : "not in the backup: switched off");
    }
    device.~FakeDevice();
    new (&device) FakeDevice;
    open_store()->add(encode_record_file({{"0", "1", R"({"default_keyboard":"refused"})"}}));
    const ExchangeReport refused = run_exchange(true);
    EXPECT_EQ(refused.reason, "not restored: default_keyboard; no such keyboard");
    EXPECT_EQ(refused.settings.at(0).why, "it could not be written");

    device.is_readable = false;
    EXPECT_EQ(run_exchange(true).reason, "the device can't be read");
    EXPECT_EQ(service.called, "prepare path completed ") << "the service must not begin to change the device";
    EXPECT_TRUE(read_history().back().changed.empty());
}

TEST_F(Cloud, AnExchangeWaitsForAnother)
{
    // A lock belongs to an open file, so a second open file stands for another process.
    static std::optional<FileLock> other;
    other.emplace(state_root() / EXCHANGE_LOCK);
    ASSERT_TRUE(other->try_acquire());
    const auto let_go = [](void *) {
        EXPECT_EQ(service.called, "");
        other.reset();
        return G_SOURCE_REMOVE;
    };
    g_timeout_add(100, let_go, nullptr);
    EXPECT_EQ(run_exchange(false).reason, "");
}

TEST_F(Cloud, ADeinitializedLibraryIsFresh)
{
    service = {};
    orvanta_cloud_initialize();
    register_backup();
    EXPECT_EQ(orvanta_cloud_deinitialize(), 0);
    EXPECT_NE(orvanta_cloud_backup_record_set_preparation_cb(on_prepare_backup, nullptr), 0);

    orvanta_cloud_initialize();
    EXPECT_NE(orvanta_cloud_backup_record_set_preparation_cb(nullptr, nullptr), 0);
    orvanta_cloud_backup_record_set_preparation_cb(on_prepare_backup, nullptr);
    orvanta_cloud_backup_record_set_sending_keys_and_dates_cb(on_keys_and_dates, nullptr);
    orvanta_cloud_deinitialize();
    orvanta_cloud_initialize();
    EXPECT_NE(orvanta_cloud_backup_record_set_completed_cb(on_completed, nullptr), 0)
        << "half a registration";
    while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
    }
    EXPECT_TRUE(service.called.empty());
}

TEST_F(Cloud, TheResultIsGivenOnceTheLastStepIsOver)
{
    // The service ends after each number of iterations of the main loop.
    for (int iterations = 0; iterations < 8; iterations++) {
        service = {};
        const Descriptor file(memfd_create("report", 0));
        setenv(REPORT_VARIABLE, name_report_file(file.get(), file.get()).c_str(), 1);
        orvanta_cloud_initialize();
        register_backup();
        const size_t stored = open_store()->list().numbers.size();
        for (int i = 0; i < iterations; i++)
            g_main_context_iteration(nullptr, FALSE);
        orvanta_cloud_deinitialize();
        unsetenv(REPORT_VARIABLE);
        const std::string text = read_from(file, 0);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        const ExchangeReport report = decode_report(text);
        const bool is_stored = open_store()->list().numbers.size() > stored;
        EXPECT_EQ(report.result == ExchangeReport::Result::succeeded, is_stored) << iterations;
        EXPECT_EQ(report.result == ExchangeReport::Result::undecided, iterations < 5) << iterations;
    }
    // The descriptor in the variable is another file by now: no report is written to that file.
    const Descriptor other(memfd_create("report", 0));
    setenv(REPORT_VARIABLE, name_report_file(report_file.get(), other.get()).c_str(), 1);
    orvanta_cloud_initialize();
    register_backup();
    for (service = {}; service.result < 0;)
        g_main_context_iteration(nullptr, FALSE);
    unsetenv(REPORT_VARIABLE);
    EXPECT_EQ(read_from(other, 0), "");
    EXPECT_EQ(read_history().back().backup, open_store()->find(""));
}

TEST_F(Cloud, NothingThrownPassesTheMainLoop)
{
    // The child runs in a folder that has been removed.
    const pid_t child = fork();
    if (child == 0) {
        const fs::path gone = root.path / "gone";
        fs::create_directory(gone);
        fs::current_path(gone);
        fs::remove(gone);
        setenv("IME_BACKUP_HOST_DIR", "state", 1);
        service = {};
        orvanta_cloud_initialize();
        register_backup();
        while (g_main_context_iteration(nullptr, FALSE) != FALSE && service.result < 0) {
        }
        _exit(service.result);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_EQ(status, 0);

    const auto throw_error = [] { throw std::runtime_error("thrown by the service"); };
    EXPECT_EQ(run_exchange(false, {.meanwhile = throw_error}).reason, "thrown by the service");
    open_store()->add(encode_record_file({{"0", "1", "{}"}}));
    expect_in(run_exchange(true, {.meanwhile = [] { throw 7; }}).reason, "an unknown exception");
}

TEST_F(Cloud, ARestoreIsInTheHistoryBeforeItsFirstChange)
{
    open_store()->add(encode_record_file({{"0", "1", R"({"prediction":true})"}}));
    const auto last = [] { return read_history().back(); };
    const auto names = [](const NamedValues &values) {
        std::string text;
        for (const auto &[member, value] : values)
            text += member + " ";
        return text;
    };
    const std::string planned =
        "auto_capitalize auto_space handwriting key_tap_sound key_tap_vib prediction ";
    const pid_t killed = fork();
    if (killed == 0)
        run_exchange(true, {.meanwhile = [] { raise(SIGKILL); }});
    waitpid(killed, nullptr, 0);
    EXPECT_EQ(last().operation + std::to_string(last().backup), "restore1");
    EXPECT_FALSE(last().succeeded.has_value());
    EXPECT_EQ(names(last().planned), "auto_punctuation auto_space handwriting key_tap_sound prediction ");
    EXPECT_EQ(last().before.at("prediction"), DeviceValue(false));

    // A change that isn't in the plan is noted when the service makes it.
    const auto change_keyboard = [&] {
        device.write(first_of(SettingForm::identifier), "other");
        EXPECT_TRUE(last().planned.contains("default_keyboard"));
    };
    run_exchange(true, {.meanwhile = change_keyboard});
    EXPECT_EQ(last().succeeded, false);
    EXPECT_EQ(std::ranges::count(last().changed, "default_keyboard"), 1);

    // A change with an unknown result counts as made.
    run_exchange(true, {.meanwhile = [] { account().begin({PREDICTION.place, PREDICTION.key, true, "x"}); }});
    EXPECT_EQ(last().changed, std::vector<std::string>{"prediction"});

    fs::remove(root.path / "history.jsonl");
    fs::create_directory(root.path / "history.jsonl");
    device.write(PREDICTION, false);
    const ExchangeReport report = run_exchange(true);
    EXPECT_EQ(report.result, ExchangeReport::Result::no_platform);
    expect_in(report.reason, "nothing was changed");
    EXPECT_EQ(service.called, "prepare path completed ");
}

} // namespace

Device *host_device()
{
    return &device;
}
