
 IF OBJECT_ID('tempdb..#Data')<>0 DROP TABLE #Data
 CREATE TABLE #Data
 (
       FInterID      INT,           
       FFailCode     VARCHAR(30) DEFAULT '',   
       FState        INT DEFAULT 3, 
 )
 INSERT INTO #Data(FInterID,FState) 
 SELECT FInterID,3 FROM t_BK_Payment WHERE FInterID IN (1,2,3)
 UPDATE #Data SET FFailCode='FC001',FState=4 WHERE FSubmitState IS NULL OR LEN(FSubmitState)=0 
 UPDATE t1 SET t1.FSubmiterID=-5,t1.FSubmitTime=NULL
 FROM t_BK_Payment t1 INNER JOIN #Data t2 ON t1.FInterID=t2.FInterID 
 WHERE t2.FModifyTag=1
