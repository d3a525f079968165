-- The tables of the bank-link component, and the ERP tables it reads, as T-SQL that SQL Server accepts as
-- well as our own compatibility layer. Every table is created only when it is missing, so the script can
-- run again on a database that already has them (`tallo-bank init` does so); its indexes are created with
-- it, in the same block.
--
-- Widths that the ERP leaves open, chosen here so that every value the component writes or compares fits:
--   t_BK_Payment.FPackageID varchar(900), the widest that SQL Server can still index (its index keys
--   hold at most 900 bytes; the duplicate test of a new order looks package ids up), and FReturnMessage
--   varchar(8000), the widest text that is not a long one (varchar(max) would change the column's type
--   in every record set the orders are read into); UpdatePayState cuts a longer message to it;
--   t_BK_Acnt: FAcntNumber varchar(50) (the widest column it is copied into that checks a width is the
--   payment's FPayAcntNumber), FAcntName varchar(100) (longer than the 50 the balance copy allows, so
--   that the check can refuse it), FAcntBranch varchar(100), the bank's codes varchar(30),
--   FUseCMBGroupPay bit;
--   t_BK_Log: a key FID and a time stamp FLogTime that take their own defaults;
--   t_SubMessage.FID varchar(30), FName varchar(100); t_User.FName varchar(80); t_GR_FrameWork.FNumber
--   varchar(50), FName varchar(100); t_acnt.facntno varchar(50); t_SystemProfile.FValue varchar(255);
--   t_SubSystem.FNumber varchar(20).
-- No column is of type text: the account list merges rows with DISTINCT over every column, which SQL
-- Server refuses for text columns.
--
-- Keys that the ERP gives its own rows (accounts, code lists, users, frameworks) are plain int keys, not
-- identities: those rows are made outside this component. Payment orders and notices get their ids from
-- an identity, as the component relies on the newest order carrying the highest id.
--
-- Index names carry their table's name, so they are unique in the whole database, as some engines need.

IF OBJECT_ID('t_BK_Payment') IS NULL
BEGIN
  CREATE TABLE t_BK_Payment (
    FInterID          int IDENTITY(1,1) NOT NULL PRIMARY KEY,
    FPayAcntID        int NOT NULL,
    FPayAcntNumber    varchar(50) NOT NULL,
    FRecAcntNumber    varchar(50) NOT NULL,
    FRecBank          varchar(50) NOT NULL,
    FRecBranch        varchar(48) NOT NULL,
    FRecBranchNumber  varchar(20) NULL,
    FRecName          varchar(100) NOT NULL,
    FRecAreaCode      varchar(12) NULL,
    FRecAreaName      varchar(100) NULL,
    FPayProvince      varchar(80) NULL,
    FPayCity          varchar(80) NULL,
    FRecProvince      varchar(80) NULL,
    FRecCity          varchar(80) NULL,
    FAmt              money NOT NULL,
    FCurrency         varchar(3) NOT NULL,
    FPurpose          varchar(100) NULL,
    FExplanation      varchar(255) NULL,
    FUrgent           bit NOT NULL DEFAULT 0,
    FPaymentMode      varchar(12) NULL,
    FPayStyle         varchar(12) NOT NULL DEFAULT 'HD',
    FNotifyMode       varchar(12) NULL,
    FTraceNo          varchar(20) NULL,
    FPostScript       varchar(100) NULL,
    FAddinItem        varchar(100) NULL,
    FBookingTime      datetime NULL,
    FPreparerID       int NOT NULL,
    FSource           varchar(30) NULL,
    FSourceID         int NULL,
    FSourceNumber     varchar(30) NULL,
    FPersonal         bit NOT NULL DEFAULT 0,
    FHashCode         varchar(32) NULL,
    FSubmitState      varchar(30) NULL,
    FCheckerID        int NULL,
    FCheckTime        datetime NULL,
    FPackageID        varchar(900) NULL,
    FSubmiterID       int NULL,
    FSubmitTime       datetime NULL,
    FReturnMessage    varchar(8000) NULL
  )
  CREATE INDEX ix_t_BK_Payment_FPackageID ON t_BK_Payment (FPackageID)
  CREATE INDEX ix_t_BK_Payment_FSource ON t_BK_Payment (FSource, FSourceID)
  CREATE INDEX ix_t_BK_Payment_FPayAcntID ON t_BK_Payment (FPayAcntID)
END
GO

IF OBJECT_ID('t_BK_PaymentLog') IS NULL
BEGIN
  CREATE TABLE t_BK_PaymentLog (
    FInterID      int NOT NULL,
    FOperateType  int NOT NULL,
    FState        int NOT NULL,
    FFailCode     varchar(30) NULL DEFAULT '',
    FDate         datetime NOT NULL,
    FOperatorID   int NULL
  )
  CREATE INDEX ix_t_BK_PaymentLog_FDate ON t_BK_PaymentLog (FDate, FInterID)
END
GO

IF OBJECT_ID('t_BK_Log') IS NULL
BEGIN
  CREATE TABLE t_BK_Log (
    FID        int IDENTITY(1,1) NOT NULL PRIMARY KEY,
    FQVUserID  int NULL,
    FBankType  int NULL,
    FOptType   varchar(20) NULL,
    FPaymentID int NULL,
    FData      varchar(2000) NULL,
    FLogTime   datetime NOT NULL DEFAULT GETDATE()
  )
END
GO

IF OBJECT_ID('t_BK_Acnt') IS NULL
BEGIN
  CREATE TABLE t_BK_Acnt (
    FItemID            int NOT NULL PRIMARY KEY,
    FAcntNumber        varchar(50) NOT NULL,
    FAcntName          varchar(100) NULL,
    FAcntBranch        varchar(100) NULL,
    FAcntAreaCode      varchar(30) NULL,
    FAcntUserNumber    varchar(30) NULL,
    FAcntBranchNumber  varchar(30) NULL,
    FAcntDeptNumber    varchar(30) NULL,
    FBankTypeID        int NULL,
    FFrameWork         int NULL,
    FDeleted           int NOT NULL DEFAULT 0,
    FReadOnly          int NULL DEFAULT 0,
    FUseCMBGroupPay    bit NULL DEFAULT 0
  )
  CREATE INDEX ix_t_BK_Acnt_FAcntNumber ON t_BK_Acnt (FAcntNumber)
END
GO

IF OBJECT_ID('t_BK_Detail') IS NULL
BEGIN
  CREATE TABLE t_BK_Detail (
    FAcntID      int NOT NULL,
    FAcntNumber  varchar(200) NOT NULL,
    FAcntName    varchar(200) NOT NULL,
    FTransTime   datetime NOT NULL,
    FDebitAmt    money NOT NULL,
    FCreditAmt   money NOT NULL,
    FBalance     money NOT NULL,
    FCurrency    varchar(3) NOT NULL,
    FCause       varchar(200) NULL,
    FExplanation varchar(400) NULL,
    FOppAcnt     varchar(200) NULL,
    FOppName     varchar(200) NULL,
    FOppBank     varchar(200) NULL,
    FOppBankNo   varchar(20) NULL,
    FBankBillNo  varchar(100) NULL,
    FTraceNo     varchar(100) NULL,
    FTransType   varchar(20) NULL
  )
  CREATE INDEX ix_t_BK_Detail_FAcntID ON t_BK_Detail (FAcntID, FTransTime)
  CREATE INDEX ix_t_BK_Detail_FAcntNumber ON t_BK_Detail (FAcntNumber, FTransTime)
END
GO

IF OBJECT_ID('t_BK_Balance') IS NULL
BEGIN
  CREATE TABLE t_BK_Balance (
    FAcntID      int NOT NULL,
    FAcntNumber  varchar(30) NOT NULL,
    FAcntName    varchar(50) NOT NULL,
    FCurrency    varchar(3) NOT NULL,
    FDate        datetime NOT NULL,
    FHisBalance  money NOT NULL,
    FBalance     money NOT NULL,
    FUseBalance  money NOT NULL
  )
  CREATE INDEX ix_t_BK_Balance_FAcntID ON t_BK_Balance (FAcntID, FDate)
  CREATE INDEX ix_t_BK_Balance_FAcntNumber ON t_BK_Balance (FAcntNumber, FDate)
END
GO

IF OBJECT_ID('t_BK_Notice') IS NULL
BEGIN
  CREATE TABLE t_BK_Notice (
    FInterID       int IDENTITY(1,1) NOT NULL PRIMARY KEY,
    FBankType      int NOT NULL,
    FNoticeType    varchar(3) NOT NULL,
    FSerialNumber  varchar(20) NULL,
    FTransTime     datetime NOT NULL,
    FAcntNumber    varchar(200) NOT NULL,
    FAcntName      varchar(200) NOT NULL,
    FAcntBank      varchar(200) NULL,
    FAcntBankNo    varchar(20) NULL,
    FAmt           money NOT NULL,
    FBalance       money NULL,
    FCurrency      varchar(3) NOT NULL,
    FOppAcnt       varchar(200) NULL,
    FOppName       varchar(200) NULL,
    FOppBank       varchar(200) NULL,
    FOppBankNo     varchar(20) NULL,
    FBankBillNo    varchar(100) NULL,
    FExplanation   varchar(400) NULL,
    FTraceNo       varchar(100) NULL,
    FRtnDesc       varchar(200) NULL,
    FRtnFlag       varchar(3) NULL,
    FSubmitState   varchar(30) NULL,
    FFlag          int NOT NULL DEFAULT 0
  )
  CREATE INDEX ix_t_BK_Notice_FTraceNo ON t_BK_Notice (FBankType, FNoticeType, FTraceNo)
  CREATE INDEX ix_t_BK_Notice_FSerialNumber ON t_BK_Notice (FBankType, FNoticeType, FSerialNumber)
  CREATE INDEX ix_t_BK_Notice_FAcntNumber ON t_BK_Notice (FAcntNumber, FNoticeType, FTransTime)
  -- the duplicate test of notices derived from statement lines looks notices up by time and amount
  CREATE INDEX ix_t_BK_Notice_FTransTime ON t_BK_Notice (FTransTime, FAmt)
END
GO

-- Per order, the bank's status report (a DRT notice) that SyncPaymentState last took into it, so that no
-- report is taken twice and no older report replaces a newer one. Rows of orders deleted since do no harm:
-- order ids are never handed out again.
IF OBJECT_ID('t_BK_StateReport') IS NULL
BEGIN
  CREATE TABLE t_BK_StateReport (
    FInterID    int NOT NULL PRIMARY KEY,
    FNoticeID   int NOT NULL,
    FTransTime  datetime NOT NULL
  )
END
GO

-- Upgrades of tables made by earlier versions of this script. Each only widens a column, which keeps
-- every row as it is; on a table that already has the width it changes nothing.
ALTER TABLE t_BK_Payment ALTER COLUMN FPackageID varchar(900) NULL
GO
ALTER TABLE t_BK_Payment ALTER COLUMN FReturnMessage varchar(8000) NULL
GO
-- A status report's state is a payment's state (t_BK_Payment.FSubmitState).
ALTER TABLE t_BK_Notice ALTER COLUMN FSubmitState varchar(30) NULL
GO

-- ERP tables the component reads.

IF OBJECT_ID('t_SubMessage') IS NULL
BEGIN
  CREATE TABLE t_SubMessage (
    FInterID  int NOT NULL PRIMARY KEY,
    FTypeID   int NULL,
    FID       varchar(30) NULL,
    FName     varchar(100) NULL
  )
END
GO

IF OBJECT_ID('t_User') IS NULL
BEGIN
  CREATE TABLE t_User (
    FUserID  int NOT NULL PRIMARY KEY,
    FName    varchar(80) NOT NULL
  )
END
GO

IF OBJECT_ID('t_GR_FrameWork') IS NULL
BEGIN
  CREATE TABLE t_GR_FrameWork (
    FFrameWorkID  int NOT NULL PRIMARY KEY,
    FNumber       varchar(50) NOT NULL,
    FName         varchar(100) NOT NULL,
    FIsDeleted    int NOT NULL DEFAULT 0
  )
END
GO

IF OBJECT_ID('t_acnt') IS NULL
BEGIN
  CREATE TABLE t_acnt (
    FAcntID   int NOT NULL PRIMARY KEY,
    facntno   varchar(50) NULL,
    Fdeleted  int NOT NULL DEFAULT 0
  )
  CREATE INDEX ix_t_acnt_facntno ON t_acnt (facntno)
END
GO

IF OBJECT_ID('t_SystemProfile') IS NULL
BEGIN
  CREATE TABLE t_SystemProfile (
    FCategory    varchar(30) NOT NULL,
    FKey         varchar(30) NOT NULL,
    FValue       varchar(255) NULL,
    FDescription varchar(255) NULL,
    CONSTRAINT pk_t_SystemProfile PRIMARY KEY (FCategory, FKey)
  )
END
GO

IF OBJECT_ID('t_DataTypeInfo') IS NULL
BEGIN
  CREATE TABLE t_DataTypeInfo (
    FDataType      int NOT NULL PRIMARY KEY,
    FMaxPrecision  int NULL,
    FMaxScale      int NULL,
    FMinScale      int NULL,
    FActualType    int NOT NULL,
    FBindType      int NOT NULL,
    FActualSize    int NULL
  )
END
GO

IF OBJECT_ID('t_SubSystem') IS NULL
BEGIN
  CREATE TABLE t_SubSystem (
    FSubSystemID  int NOT NULL PRIMARY KEY,
    FNumber       varchar(20) NOT NULL,
    FName         varchar(80) NULL
  )
END
GO

-- Tables of the platform components: the rights that the security component checks, and the operation
-- log that the log server writes.

IF OBJECT_ID('t_AccessRight') IS NULL
BEGIN
  CREATE TABLE t_AccessRight (
    FUserID      int NOT NULL,
    FObjectID    int NOT NULL,
    FSubID       int NOT NULL,
    FAccessType  int NOT NULL,
    CONSTRAINT pk_t_AccessRight PRIMARY KEY (FUserID, FObjectID, FSubID, FAccessType)
  )
END
GO

IF OBJECT_ID('t_Log') IS NULL
BEGIN
  CREATE TABLE t_Log (
    FDate         datetime NOT NULL,
    FUserID       int NULL,
    FFunctionID   varchar(20) NULL,
    FType         int NULL,
    FDescription  varchar(1000) NULL,
    FMachineName  varchar(100) NULL,
    FIP           varchar(50) NULL
  )
  CREATE INDEX ix_t_Log_FDate ON t_Log (FDate)
END
GO
