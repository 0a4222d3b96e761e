-- The qort database on PostgreSQL.
-- Unquoted names fold to lower case, which the statements, written unquoted too, match.
-- Dates are timestamp(0): the clock reading to the second, no time zone. Values are
-- double precision, which keeps a double exactly and reads a total's text as a number.

CREATE TABLE CurrentData (
    IDCURRENT bigint PRIMARY KEY,
    CURRENTRESET double precision,
    RESETFROMBEGINNINGOFDAY double precision,
    RESETFROMBEGINNINGOFMONTH double precision,
    DATECURRENT timestamp(0),
    NTIRV integer,
    Notes varchar(255)
);

CREATE INDEX CurrentData_NTIRV ON CurrentData (NTIRV);

CREATE TABLE CURRENTDATA35S (
    IDCURRENT integer PRIMARY KEY,
    IPTirv varchar(40),
    CURRENTRESET double precision,
    Resetfrombeginningofday double precision,
    Resetfrombeginningofmonth double precision,
    DATECURRENT timestamp(0)
);

CREATE TABLE ResetForDay (
    IDDAY bigint PRIMARY KEY,
    RESETFORTHEDAY double precision,
    DATE1 timestamp(0),
    NTIRV integer
);

CREATE TABLE ResetForMonth (
    IDMONTH bigint PRIMARY KEY,
    RESETFORTHEMONTH double precision,
    DATE1 timestamp(0),
    NTIRV integer
);

CREATE TABLE TIRV (
    NOTES varchar(255),
    IDTIRV integer PRIMARY KEY,
    IDSHOP integer,
    IDINSTALLATION integer,
    IPTIRV varchar(40),
    SOCKET integer,
    NUMBERTIRV integer,
    P2 double precision,
    P1 double precision,
    P3 double precision,
    P4 double precision
);

CREATE SEQUENCE SEQCurrentData;
CREATE SEQUENCE SEQResetForDay;
CREATE SEQUENCE SEQResetForMonth;
