-- Rows every installation needs: the general-ledger subsystem row that payment creation locks, the type
-- bindings the command builder asks for, and the system-profile switches of the payment check. Each row
-- is inserted only when it is missing, so the script can run again; values an administrator has changed
-- since stay as they are.

IF NOT EXISTS (SELECT 1 FROM t_SubSystem WHERE FNumber='Gl')
  INSERT INTO t_SubSystem (FSubSystemID, FNumber, FName) VALUES (1, 'Gl', '总账')
GO

-- Payment orders need a check by a second user (1), and that user must not be the order's preparer (0).
IF NOT EXISTS (SELECT 1 FROM t_SystemProfile WHERE FCategory='SC' AND FKey='BankPayCheck')
  INSERT INTO t_SystemProfile (FCategory, FKey, FValue, FDescription)
  VALUES ('SC', 'BankPayCheck', '1', '银企互联－银行付款单需要审核')
GO
IF NOT EXISTS (SELECT 1 FROM t_SystemProfile WHERE FCategory='SC' AND FKey='BankPayCheckOne')
  INSERT INTO t_SystemProfile (FCategory, FKey, FValue, FDescription)
  VALUES ('SC', 'BankPayCheckOne', '0', '银企互联－银行付款单审核人可与提交人为同一人')
GO

-- What each data-access type code can hold in this database, and how a parameter of it is bound. The
-- tables use SQL Server's types (the compatibility layer keeps their limits on every engine), so these
-- are SQL Server's limits:
--   FMaxPrecision  the largest size (texts, binaries: characters or bytes) or precision (numbers) the type
--                  takes; Null where the request carries none (sizes are 0 for fixed-size types);
--   FMaxScale, FMinScale  the scale a parameter is clamped to; Null for no limit;
--   FActualType    the type the database really stores;
--   FBindType      the type a parameter is bound as;
--   FActualSize    the parameter's size; Null means the requested size (texts and binaries).
-- Dates of every kind (7, 133, 134, 135) are bound as time stamps, because the columns are datetime and
-- a database date (133) would drop the time of day: notices are described as 133 but carry their
-- transaction time. Decimal (14) is held as numeric. tinyint is unsigned in SQL Server, so 16 binds as 17.
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=2)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (2, 5, 0, 0, 2, 2, 2)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=3)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (3, 10, 0, 0, 3, 3, 4)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=4)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (4, 7, NULL, NULL, 4, 4, 4)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=5)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (5, 15, NULL, NULL, 5, 5, 8)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=6)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (6, 19, 4, 4, 6, 6, 8)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=7)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (7, 23, 3, 0, 135, 135, 16)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=11)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (11, 1, 0, 0, 11, 11, 2)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=14)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (14, 38, 38, 0, 131, 131, 19)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=16)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (16, 3, 0, 0, 17, 17, 1)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=17)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (17, 3, 0, 0, 17, 17, 1)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=20)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (20, 19, 0, 0, 20, 20, 8)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=128)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (128, 8000, NULL, NULL, 128, 128, NULL)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=129)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (129, 8000, NULL, NULL, 129, 129, NULL)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=130)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (130, 4000, NULL, NULL, 130, 130, NULL)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=131)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (131, 38, 38, 0, 131, 131, 19)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=133)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (133, 23, 3, 0, 135, 135, 16)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=134)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (134, 23, 3, 0, 135, 135, 16)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=135)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (135, 23, 3, 0, 135, 135, 16)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=200)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (200, 8000, NULL, NULL, 200, 200, NULL)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=201)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (201, 2147483647, NULL, NULL, 201, 201, NULL)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=202)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (202, 4000, NULL, NULL, 202, 202, NULL)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=203)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (203, 1073741823, NULL, NULL, 203, 203, NULL)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=204)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (204, 8000, NULL, NULL, 204, 204, NULL)
IF NOT EXISTS (SELECT 1 FROM t_DataTypeInfo WHERE FDataType=205)
  INSERT INTO t_DataTypeInfo (FDataType, FMaxPrecision, FMaxScale, FMinScale, FActualType, FBindType, FActualSize)
  VALUES (205, 2147483647, NULL, NULL, 205, 205, NULL)
GO
