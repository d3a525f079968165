-- Demo data for trying the component out: users with the rights the methods check, the banks, two
-- organisational frameworks, and accounts in each framework and outside any. Nothing of it is needed by
-- the component itself. Each row is inserted only when its key is missing, so the script can run again.
--
-- Users: 1 may do everything; 2 prepares payment orders and reads them; 3 checks them; 4 reads only the
-- statements and balances.
-- Rights (t_AccessRight): object 4121 is the payment order (sub id 1: access type 1 reads the list and
-- the detail, 2 checks and unchecks); object 4122 is the bank statement (sub id 1 reads balances, sub id 2
-- reads statement lines; access type 1).

IF NOT EXISTS (SELECT 1 FROM t_User WHERE FUserID=1) INSERT INTO t_User (FUserID, FName) VALUES (1, 'Administrator')
IF NOT EXISTS (SELECT 1 FROM t_User WHERE FUserID=2) INSERT INTO t_User (FUserID, FName) VALUES (2, '李明')
IF NOT EXISTS (SELECT 1 FROM t_User WHERE FUserID=3) INSERT INTO t_User (FUserID, FName) VALUES (3, '王芳')
IF NOT EXISTS (SELECT 1 FROM t_User WHERE FUserID=4) INSERT INTO t_User (FUserID, FName) VALUES (4, '张伟')
GO

IF NOT EXISTS (SELECT 1 FROM t_AccessRight WHERE FUserID=1 AND FObjectID=4121 AND FSubID=1 AND FAccessType=1)
  INSERT INTO t_AccessRight (FUserID, FObjectID, FSubID, FAccessType) VALUES (1, 4121, 1, 1)
IF NOT EXISTS (SELECT 1 FROM t_AccessRight WHERE FUserID=1 AND FObjectID=4121 AND FSubID=1 AND FAccessType=2)
  INSERT INTO t_AccessRight (FUserID, FObjectID, FSubID, FAccessType) VALUES (1, 4121, 1, 2)
IF NOT EXISTS (SELECT 1 FROM t_AccessRight WHERE FUserID=1 AND FObjectID=4122 AND FSubID=1 AND FAccessType=1)
  INSERT INTO t_AccessRight (FUserID, FObjectID, FSubID, FAccessType) VALUES (1, 4122, 1, 1)
IF NOT EXISTS (SELECT 1 FROM t_AccessRight WHERE FUserID=1 AND FObjectID=4122 AND FSubID=2 AND FAccessType=1)
  INSERT INTO t_AccessRight (FUserID, FObjectID, FSubID, FAccessType) VALUES (1, 4122, 2, 1)
IF NOT EXISTS (SELECT 1 FROM t_AccessRight WHERE FUserID=2 AND FObjectID=4121 AND FSubID=1 AND FAccessType=1)
  INSERT INTO t_AccessRight (FUserID, FObjectID, FSubID, FAccessType) VALUES (2, 4121, 1, 1)
IF NOT EXISTS (SELECT 1 FROM t_AccessRight WHERE FUserID=3 AND FObjectID=4121 AND FSubID=1 AND FAccessType=1)
  INSERT INTO t_AccessRight (FUserID, FObjectID, FSubID, FAccessType) VALUES (3, 4121, 1, 1)
IF NOT EXISTS (SELECT 1 FROM t_AccessRight WHERE FUserID=3 AND FObjectID=4121 AND FSubID=1 AND FAccessType=2)
  INSERT INTO t_AccessRight (FUserID, FObjectID, FSubID, FAccessType) VALUES (3, 4121, 1, 2)
IF NOT EXISTS (SELECT 1 FROM t_AccessRight WHERE FUserID=4 AND FObjectID=4122 AND FSubID=1 AND FAccessType=1)
  INSERT INTO t_AccessRight (FUserID, FObjectID, FSubID, FAccessType) VALUES (4, 4122, 1, 1)
IF NOT EXISTS (SELECT 1 FROM t_AccessRight WHERE FUserID=4 AND FObjectID=4122 AND FSubID=2 AND FAccessType=1)
  INSERT INTO t_AccessRight (FUserID, FObjectID, FSubID, FAccessType) VALUES (4, 4122, 2, 1)
GO

-- Bank types: the code list rows that accounts point to. FID is the bank type code; 200 is the bank that
-- reports the states of submitted orders as notices.
IF NOT EXISTS (SELECT 1 FROM t_SubMessage WHERE FInterID=1001)
  INSERT INTO t_SubMessage (FInterID, FTypeID, FID, FName) VALUES (1001, 100, '102', '中国工商银行')
IF NOT EXISTS (SELECT 1 FROM t_SubMessage WHERE FInterID=1002)
  INSERT INTO t_SubMessage (FInterID, FTypeID, FID, FName) VALUES (1002, 100, '105', '中国建设银行')
IF NOT EXISTS (SELECT 1 FROM t_SubMessage WHERE FInterID=1003)
  INSERT INTO t_SubMessage (FInterID, FTypeID, FID, FName) VALUES (1003, 100, '200', '招商银行')
GO

-- Frameworks: the list shows those whose FIsDeleted is below 0.
IF NOT EXISTS (SELECT 1 FROM t_GR_FrameWork WHERE FFrameWorkID=1)
  INSERT INTO t_GR_FrameWork (FFrameWorkID, FNumber, FName, FIsDeleted) VALUES (1, '01', '华北区', -1)
IF NOT EXISTS (SELECT 1 FROM t_GR_FrameWork WHERE FFrameWorkID=2)
  INSERT INTO t_GR_FrameWork (FFrameWorkID, FNumber, FName, FIsDeleted) VALUES (2, '02', '华南区', -1)
GO

-- Accounts: two in each framework, two outside any; the last is read-only (no arrival notices).
IF NOT EXISTS (SELECT 1 FROM t_BK_Acnt WHERE FItemID=1)
  INSERT INTO t_BK_Acnt (FItemID, FAcntNumber, FAcntName, FAcntBranch, FAcntAreaCode, FAcntUserNumber,
                         FAcntBranchNumber, FAcntDeptNumber, FBankTypeID, FFrameWork, FDeleted, FReadOnly, FUseCMBGroupPay)
  VALUES (1, '0200001009000012345', '北京分公司基本户', '工商银行北京西城支行', '110000', 'C0001', '0200', 'D01', 1001, 1, 0, 0, 0)
IF NOT EXISTS (SELECT 1 FROM t_BK_Acnt WHERE FItemID=2)
  INSERT INTO t_BK_Acnt (FItemID, FAcntNumber, FAcntName, FAcntBranch, FAcntAreaCode, FAcntUserNumber,
                         FAcntBranchNumber, FAcntDeptNumber, FBankTypeID, FFrameWork, FDeleted, FReadOnly, FUseCMBGroupPay)
  VALUES (2, '110902345610201', '天津分公司一般户', '招商银行天津分行', '120000', 'C0002', '1109', 'D02', 1003, 1, 0, 0, 1)
IF NOT EXISTS (SELECT 1 FROM t_BK_Acnt WHERE FItemID=3)
  INSERT INTO t_BK_Acnt (FItemID, FAcntNumber, FAcntName, FAcntBranch, FAcntAreaCode, FAcntUserNumber,
                         FAcntBranchNumber, FAcntDeptNumber, FBankTypeID, FFrameWork, FDeleted, FReadOnly, FUseCMBGroupPay)
  VALUES (3, '44050148000100000123', '广州分公司基本户', '建设银行广州天河支行', '440100', 'C0003', '4405', 'D03', 1002, 2, 0, 0, 0)
IF NOT EXISTS (SELECT 1 FROM t_BK_Acnt WHERE FItemID=4)
  INSERT INTO t_BK_Acnt (FItemID, FAcntNumber, FAcntName, FAcntBranch, FAcntAreaCode, FAcntUserNumber,
                         FAcntBranchNumber, FAcntDeptNumber, FBankTypeID, FFrameWork, FDeleted, FReadOnly, FUseCMBGroupPay)
  VALUES (4, '755912345610301', '深圳分公司一般户', '招商银行深圳分行', '440300', 'C0004', '7559', 'D04', 1003, 2, 0, 0, 1)
IF NOT EXISTS (SELECT 1 FROM t_BK_Acnt WHERE FItemID=5)
  INSERT INTO t_BK_Acnt (FItemID, FAcntNumber, FAcntName, FAcntBranch, FAcntAreaCode, FAcntUserNumber,
                         FAcntBranchNumber, FAcntDeptNumber, FBankTypeID, FFrameWork, FDeleted, FReadOnly, FUseCMBGroupPay)
  VALUES (5, '0200001009000067890', '集团总部结算户', '工商银行北京总行营业部', '110000', 'C0005', '0200', 'D00', 1001, NULL, 0, 0, 0)
IF NOT EXISTS (SELECT 1 FROM t_BK_Acnt WHERE FItemID=6)
  INSERT INTO t_BK_Acnt (FItemID, FAcntNumber, FAcntName, FAcntBranch, FAcntAreaCode, FAcntUserNumber,
                         FAcntBranchNumber, FAcntDeptNumber, FBankTypeID, FFrameWork, FDeleted, FReadOnly, FUseCMBGroupPay)
  VALUES (6, '110902345619999', '集团监管账户', '招商银行北京分行', '110000', 'C0006', '1109', 'D00', 1003, NULL, 0, 1, 0)
GO

-- The ERP's own account records for the same numbers, which the account list reports as FAcntDeleted.
IF NOT EXISTS (SELECT 1 FROM t_acnt WHERE FAcntID=1)
  INSERT INTO t_acnt (FAcntID, facntno, Fdeleted) VALUES (1, '0200001009000012345', 0)
IF NOT EXISTS (SELECT 1 FROM t_acnt WHERE FAcntID=2)
  INSERT INTO t_acnt (FAcntID, facntno, Fdeleted) VALUES (2, '110902345610201', 0)
IF NOT EXISTS (SELECT 1 FROM t_acnt WHERE FAcntID=3)
  INSERT INTO t_acnt (FAcntID, facntno, Fdeleted) VALUES (3, '44050148000100000123', 0)
IF NOT EXISTS (SELECT 1 FROM t_acnt WHERE FAcntID=4)
  INSERT INTO t_acnt (FAcntID, facntno, Fdeleted) VALUES (4, '755912345610301', 0)
IF NOT EXISTS (SELECT 1 FROM t_acnt WHERE FAcntID=5)
  INSERT INTO t_acnt (FAcntID, facntno, Fdeleted) VALUES (5, '0200001009000067890', 0)
GO
