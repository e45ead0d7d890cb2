#pragma once
// Small, complete setup files of the text kinds (.KPX and .ETT), the ones the
// reader tests start from and docs/examples ships.

#include <QByteArray>

namespace qv::test {

// A Kepra file: satellite ID, a binary self-timed message on channel 123
// (four values every 15 minutes), a random message on 150, a logging
// module, two self-timed modules, a random module sent in groups 1 and 3,
// a COMSTAG and a FXSENSOR module.
inline QByteArray KepraSample() {
    return QByteArrayLiteral(R"(<KepraSetup>
<Tessary>
<Common
 SATID = "3A21C7E4"
/>
<SelfTimed
 ENABLED = "1"
 CHANNEL = "123"
 FORMAT = "2"     # BIN INT
 NUMVALS = "4"
 TIME = "00:10:00"
 INTERVAL = "01:00:00"
/>
<Random
 ENABLED = "1"
 CHANNEL = "150"
 FORMAT = "0"
 NUMVALS = "2"
/>
</Tessary>
<ModuleList>
<Module
 TYPE = "LOG"
 SENSORNAME = "STAGE"
 LOGFILE = "\FLASH DISK\SSP.LOG"
 PRECISION = "3"
/>
<Module
 TYPE = "SELFTIMED"
 LABEL = "STAGE"
 NUMVALS = "4"
 SEQUENCE = "1"
 OFFSET = "00:00:00"
 INTERVAL = "00:15:00"
/>
<Module
 TYPE = "SELFTIMED"
 LABEL = "RAIN"
 NUMVALS = "4"
 SEQUENCE = "2"
 OFFSET = "00:00:00"
 INTERVAL = "00:15:00"
/>
<Module
 TYPE = "RANDOM"
 LABEL = "FLOW"
 GROUPMAP = "1,0,1"
 SEQUENCE = "1"
 NUMVALS = "2"
/>
<Module
 TYPE = "COMSTAG"
 TAGNAME = "AIRTEMP"
 USERIGHTDIGITS = "1"
 RIGHTDIGITS = "1"
/>
<Module
 TYPE = "FXSENSOR"
 FUNCTION = "WINDSPD"
/>
</ModuleList>
</KepraSetup>
)");
}

// A 4850 file: satellite ID, a binary self-timed message on channel 45, a
// random message on 151 with group label "G1", three outputs: two sent
// self-timed (sequence 1 and 2), one logged and sent random.
inline QByteArray Setup4850Sample() {
    return QByteArrayLiteral(R"(<Setup4850>
<Tessary2>
<Common
 SATID = "4B21C7E5"
/>
<SelfTimedMsgr
 ENABLED = "1"
 CHANNEL = "45"
 FORMAT = "Bin Int"
 NUMVALS = "4"
 TIME = "00:05:00"
 INTERVAL = "01:00:00"
/>
<RandomMsgr
 ENABLED = "1"
 CHANNEL = "151"
 FORMAT = "Bin Int"
 NUMVALS = "2"
 GROUPLABEL = "G1"
/>
</Tessary2>
<Outputs>
<Output>
<Output
 NAME = "Stage"
 LOG = "DATA.LOG"
 RIGHTDIGITS = "2"
/>
<OutputTags>
<Tessary>
<SelfTimedTag
 CONTENT = "Include"
 NUMVALS = "4"
 SEQUENCE = "1"
 DATATIME = "00:00:00"
 DATAINTERVAL = "00:15:00"
/>
</Tessary>
</OutputTags>
</Output>
<Output>
<Output
 NAME = "Rain"
 LOG = "DATA.LOG"
/>
<OutputTags>
<Tessary>
<SelfTimedTag
 CONTENT = "Include"
 SEQUENCE = "2"
/>
</Tessary>
</OutputTags>
</Output>
<Output>
<Output
 NAME = "Flow"
 ISSSPCURDATA = "1"
 RIGHTDIGITS = "1"
/>
<OutputTags>
<Tessary>
<RandomTag
 TXCONTENT = "Include"
 SEQUENCE = "1"
 NUMVALS = "2"
/>
</Tessary>
</OutputTags>
</Output>
</Outputs>
</Setup4850>
)");
}

} // namespace qv::test
