#!/usr/bin/env bash
# Fills the setup served by a running qvsetup with a small sample system:
# a few stations with sensors, a port, poll groups, an embedded SQLite data
# store (the primary database, with its tables) and a log file store.
#   bash scripts/sample-home.sh HOME_DIR [QVTOOL]
# qvsetup must already serve HOME_DIR (qvsetup --home HOME_DIR).
set -euo pipefail
home="${1:?usage: sample-home.sh HOME_DIR [QVTOOL]}"
qvtool="${2:-build/release/cli/qvtool}"

set_value() { "$qvtool" --home "$home" setup set "$1" "$2" >/dev/null; }

# The system: initialised, polling (SSP) and satellite in use.
set_value "General,SetupState" 3
set_value "General,SystemName" "Sample Basin"
set_value "General,UseSsp" YES
set_value "General,UseSatellite" YES

# Stations with their sensors.
station() { # name site-type text sensors...
    local name="$1" type="$2" text="$3"
    shift 3
    set_value "Station:$name,SiteType" "$type"
    set_value "Station:$name,StationText" "$text"
    set_value "Station:$name,Enabled" YES
    local list=""
    for s in "$@"; do
        set_value "Sensor:$name:$s,Enabled" YES
        set_value "Sensor:$name:$s,Description" "$s at $name"
        list="${list:+$list,}$s"
    done
    set_value "Station:$name,Sensors" "$list"
}
station "BEAR CREEK" 4700 "Bear Creek at Highway 9" STAGE RAIN BATTERY
station "ELK RIVER" KEPRA "Elk River below the dam" STAGE FLOW WTEMP BATTERY
station "MILL POND" 4850 "Mill Pond outlet" LEVEL BATTERY
station "NORTH RIDGE" 6630 "North Ridge weather station" AIRTEMP RH WINDSPD WINDDIR RAIN
set_value "Station:MILL POND,Enabled" NO

# A radio port of the RTU server.
set_value "Port:COM1,Type" RADIO
set_value "Port:COM1,BaudRate" 9600
set_value "Port:COM1,ComProtocol" SSP
set_value "RTUServer,ComPorts" COM1

# Poll groups (named by number).
for g in 1 2 10; do
    set_value "PollGroup:$g,GroupName" "$g"
    set_value "PollGroup:$g,Description" "Poll group $g"
    set_value "PollGroup:$g,Enabled" YES
done
set_value "RTUServer,PollGroups" "1,2,10"

# The data stores. The primary database (group "0") is an embedded SQLite
# file inside the home; group "1" keeps daily ASCII logs.
dir="${home%/}/"
set_value "DataServer,DataSource" "sqlite:${dir}qvdata.db"
set_value "DataServer,StoreType" 10
set_value "DataStoreGroup:1,Name" 1
set_value "DataStoreGroup:1,Enabled" YES
set_value "DataStoreGroup:1,StoreType" 3
set_value "DataStoreGroup:1,LogPath" "${dir}logs/"
set_value "DataStoreGroup:1,LogFileName" "yyyymmdd.log"
set_value "DataServer,StoreGroups" 1

"$qvtool" --home "$home" setup save >/dev/null
# The primary database's tables (only what is missing; stored rows stay).
"$qvtool" --home "$home" store schema 0 >/dev/null
echo "sample setup written to $home"
