/*
 * Turns a message number into operator text through one table sorted by number. find
 * binary-searches that table. MessageTemplate hands back the raw template, Message fills its
 * directives with FormatText or falls back to a bare "Error N", and AppendMessage joins finished
 * messages with CR LF. The search is only correct while kCatalogue stays in ascending order with
 * each number once; a row placed out of order or repeated can be missed by lower_bound even though
 * it is in the table.
 */
#include "util/Messages.h"

#include <algorithm>
#include <iterator>

namespace qv {

namespace {

// One row of the catalogue. Both members are compile-time constants, which lets the whole table be
// constexpr and live for the whole run, so pointers into it stay valid.
struct Entry {
    // The search key. Rows must be ascending by it, and each number occurs only once.
    int number;
    // A UTF-8 template that already carries its "Error N: " prefix. It may hold directives, or end
    // in an open prefix with a trailing space for the caller to complete.
    const char* text;
};

// Sorted by number. Area by range: below 10 connection and login, 102-106
// files, 400-403 mux, 500-504 decoder, 600-661 data storage, 700-701 RTU
// server, 900-988 the desktop's own operations, 1800-1801 DDS, 1900-1901
// link server.
constexpr Entry kCatalogue[] = {
    {2, "Error 2: Invalid user/password settings."},
    {4, "Error 4: An instance of the \"QVSetup.Applications\" OLE Automation class could not be created.  Is QV Setup running?"},
    {5, "Error 5: QV Setup is not running.  Process halted"},
    {7, "Error 7: Unable to retrieve General Setup parameters"},
    {102, "Error 102: Unable to create "},
    {104, "Error 104: %p is an invalid path"},
    {106, "Error 106: Please enter a file name"},
    {400, "Error 400: Unable to retrieve QV Mux setup parameters"},
    {401, "Error 401: Unable to update QV Mux setup parameters"},
    {403, "Error 403: Unable to update Mux demod parameters"},
    {500, "Error 500: Unable to retrieve QV Decode setup parameters"},
    {501, "Error 501: Unable to update QV Decode setup parameters"},
    {503, "Error 503: Unable to update QV Decode channel parameters"},
    {504, "Error 504: Unable to connect to Quorvane data storage option - %p"},
    {601, "Error 601: Unable to retrieve Data Storage Setup parameters"},
    {604, "Error 604: Unable to read header from file "},
    {605, "Error 605: Unable to write header for file "},
    {606, "Error 606: Unable to read data from file "},
    {607, "Error 607: Unable to write data for file "},
    {608, "Error 608: Unable to read data from \"%p\" for \"%p\" for %j"},
    {609, "Error 609: Unable to insert data into \"%p\" for \"%p\" for %j"},
    {610, "Error 610: Unable to open all data files"},
    {611, "Error 611: Unable to decode date/time in %p data for data \"%p\""},
    {612, "Error 612: Unable to decode %p data \"%p\""},
    {613, "Error 613: Unable to insert Quality data for %p at \"%p\""},
    {614, "Error 614: Unable to update quality data for \"%p\" at "},
    {615, "Error 615: Unable to update Last Update data: \"%p\""},
    {617, "Error 617: Unable to archive/split data files"},
    {618, "Error 618: Unable to write data to data store option and backup log files: \"%p.%p\" for %p is %p"},
    {619, "Error 619: Unable to insert/update %p data value: \"%p.%p\" for %p is %p\r\n%p"},
    {620, "Error 620: Unable to locate \"%p.%p\" in database"},
    {621, "Error 621: No data file found to store "},
    {622, "Error 622: No data table found to store \"%p.%p\""},
    {623, "Error 623: Unable to delete Log file - \"%p\""},
    {624, "Error 624: Unable to write to Log file - \"%p\" data for: \"%p\""},
    {625, "Error 625: Unable to read data from \"%p\" for \"%p.%p\" for %p"},
    {626, "Error 626: Unable to purge old data from database"},
    {627, "Error 627: Unable to purge old Rtu Quality data from database"},
    {628, "Error 628: Unable to purge old GOES Quality data from database"},
    {629, "Error 629: Unable to insert Quality data for %p at \"%p\""},
    {631, "Error 631: Unable to save Station parameters to Database - %p\r\n%p"},
    {641, "Error 641: Unable to delete Station Setup for %p\r\n%p"},
    {642, "Error 642: Unable to delete Sensor Setup for \"%p.%p\"\r\n%p"},
    {643, "Error 643: Unable to retrieve Station Setup parameters - %p\r\n%p"},
    {644, "Error 644: Unable to retrieve Sensor Setup parameters - \"%p.%p\"\r\n%p"},
    {645, "Error 645: Unable to retrieve PollGroup Setup parameters - %p\r\n%p"},
    {646, "Error 646: Unable to delete PollGroup Setup for %p\r\n%p"},
    {647, "Error 647: Unable to retrieve Sensor Decode parameters - %p for %p.%p\r\n%p"},
    {648, "Error 648: Unable to retrieve Sensor Decode Topics\r\n%p"},
    {649, "Error 649: Unable to retrieve LogInfo for %p\r\n%p"},
    {650, "Error 650: Unable to delete Sensor Decode Setup for \"%p %p.%p\"\r\n%p"},
    {655, "Error 655: Unable to purge old system Log data from database"},
    {656, "Error 656: Unable to access/read database for: \"%p.%p\" is \r\n%p"},
    {658, "Error 658: Unable to update battery quality data for \"%p\" at "},
    {660, "Error 660: Unable to update Last Poll data: \"%p\""},
    {700, "Error 700: Unable to retrieve QV Rtu Setup parameters"},
    {701, "Error 701: Unable to update QV Rtu Setup parameters"},
    {900, "Error 900: Unable to retrieve INI file name from QV Setup"},
    {902, "Error 902: COM Data request for Station List Details failed for "},
    {903, "Error 903: COM Data request for Mux Port List Details failed for"},
    {904, "Error 904: COM Data request for Rtu Com Port List Details failed for "},
    {905, "Error 905: COM Data request for PollGroup Details failed for Pollgroup:"},
    {906, "Error 906: Unable to update Station list view"},
    {908, "Error 908: Unable to update Rtu Port list view"},
    {909, "Error 909: Unable to update PollGroup list view"},
    {910, "Error 910: Unable to update application list view"},
    {911, "Error 911: Unable to update Users list view"},
    {912, "Error 912: Unable to add COM port. Go to System Init to specify RTU or MUX system"},
    {913, "Error 913: Unable to add new "},
    {914, "Error 914: Unable to add new sensor"},
    {915, "Error 915: Unable to add new Decoding scheme for Sensor "},
    {918, "Error 918: Unable to rename com port"},
    {919, "Error 919: Unable to delete "},
    {920, "Error 920: Please assign a Setup File name"},
    {921, "Error 921: Unable to delete Sensor Decode Setup parameters"},
    {922, "Error 922: Unable to paste onto different type of COM setups"},
    {923, "Error 923: Unable to read Binary data file information"},
    {927, "Error 927: Raw list sensor %p has Is Text checked where %p is a number.\r\nRaw list sensors must be same type as sensor."},
    {928, "Error 928: Unable to update Station Setup parameters"},
    {930, "Error 930: Unable to update Sensor Setup parameters - %p.%p"},
    {932, "Error 932: Unable to update Sensor Decode Setup parameters - %p:\"%p.%p\" - %p"},
    {933, "Error 933: Unable to update Com Port Setup parameters"},
    {934, "Error 934: Unable to update Mux Port Setup parameters"},
    {935, "Error 935: Unable to update Poll Group Setup parameters for pollgroup - %p"},
    {936, "Error 936: Sensor already exists. Please assign another name for the sensor"},
    {937, "Error 937: Station already exists. Please assign another name for the station"},
    {938, "Error 938: Unit ID %p already exists for station %p.\r\nPlease assign another Unit ID for the station"},
    {939, "Error 939: Satellite ID must be 8 characters"},
    {940, "Error 940: Satellite ID %p already exists station %p.\r\nPlease assign another Satellite ID for the station"},
    {941, "Error 941: Unable to save changes to the datafile "},
    {942, "Error 942: Unable to save changes. Invalid parameters."},
    {943, "Error 943: Unable to copy parameters. Invalid parameters."},
    {945, "Error 945: Please specify only a file path with no filenames"},
    {947, "Error 947: Minimum 6 characters required"},
    {949, "Error 949: Unable to update User login settings in registry"},
    {950, "Error 950: %p is already a template"},
    {956, "Error 956: Mux Port has already been defined.\r\nUnable to create another port"},
    {957, "Error 957: Invalid setup. Import failed"},
    {958, "Error 958: Unable to read setup file"},
    {959, "Error 959: Unable to assign %p type for COM port. Conventional system selected in <System Init>"},
    {960, "Error 960: Unable to assign %p type for COM port. Satellite system selected in <System Init>"},
    {963, "Error 963: Invalid No Change Interval day value"},
    {965, "Error 965: No com port has been selected"},
    {966, "Error 966: Unable to assign sensor template to station"},
    {967, "Error 967: Unable to assign station template to sensor"},
    {968, "Error 968: Please select a valid computer node"},
    {969, "Error 969: Station name cannot be QV Desktop default station name"},
    {970, "Error 970: Sensor name cannot be QV Desktop default sensor name"},
    {975, "Error 975: Logging ID is blank. Select New to create Logging ID first"},
    {976, "Error 976: COM Data request for DataStore Group Details failed for group:"},
    {978, "Error 978: Unable to update DataStore Group list view"},
    {979, "Error 979: Unable to update DataStore Group Setup parameters for group "},
    {981, "Error 981: Invalid Average Interval day value"},
    {983, "Error 983: Invalid Enhanced Alarm Notification Interval day value"},
    {984, "Error 984: MODBUS Device ID %p already exists for station %p."},
    {986, "Error 986: Invalid System Logging Days value"},
    {987, "Error 987: SMS ID/phone number %p already exists for station %p."},
    {988, "Error 988: IMEI ID number %p already exists for station %p."},
    {1800, "Error 1800: Unable to retrieve QV DDS setup parameters"},
    {1801, "Error 1801: Unable to update QV DDS setup parameters"},
    {1900, "Error 1900: Unable to retrieve QV Pelor Setup parameters"},
    {1901, "Error 1901: Unable to update QV Pelor Setup parameters"},
};

// Binary search over the catalogue, giving the row with exactly `number` or nullptr. For 603,
// which lies in a gap, lower_bound stops at 604, the first row not less than 603; 604 differs, so
// the result is nullptr.
const Entry* find(int number) {
    // The comparator takes a row and the bare number, the argument order lower_bound uses, so the
    // search value needs no temporary Entry.
    auto it = std::lower_bound(std::begin(kCatalogue), std::end(kCatalogue), number,
                               [](const Entry& e, int n) { return e.number < n; });
    // Both tests are needed. A number above the last row, such as 2000, yields the end iterator,
    // and a number in a gap yields the next larger row.
    if (it == std::end(kCatalogue) || it->number != number)
        return nullptr;
    return it;
}

} // namespace

// Returns the template unfilled, directives and all. Every row's text is non-empty, so an empty
// result can only mean that the number is unknown.
QString MessageTemplate(int number) {
    const Entry* e = find(number);
    // The literal is decoded as UTF-8 into a new QString on each call.
    return e ? QString::fromUtf8(e->text) : QString();
}

// Builds a finished message. Arguments are consumed in the order the template's directives appear.
QString Message(int number, std::initializer_list<FmtArg> args) {
    const Entry* e = find(number);
    if (!e)
        return QStringLiteral("Error %1").arg(number);
    // A const char* seen through QAnyStringView is read as UTF-8, the same decoding
    // MessageTemplate uses.
    return FormatText(QAnyStringView(e->text), args);
}

// Appends `message` to `text` with CR LF only between messages, never before the first or after
// the last. Starting from an empty text, appending "A" and then "B" gives "A\r\nB".
void AppendMessage(QString& text, const QString& message) {
    // An empty message adds nothing, not even a separator, so the results of steps that reported
    // nothing can be appended without a check.
    if (message.isEmpty())
        return;
    // The separator goes in only when something is already there, so the joined text never begins
    // with a line break.
    if (!text.isEmpty())
        text += QLatin1String("\r\n");
    text += message;
}

} // namespace qv
