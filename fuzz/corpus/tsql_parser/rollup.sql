SELECT FFrameworkNumber,MAX(FFrameworkName),ISNULL(SUM(FCreditAmt),0),
 CASE WHEN Grouping(FBankType)=1 THEN 101 
 WHEN Grouping(FAcntNumber)=1 THEN 103 ELSE 0 END  
,2
FROM #Data
WHERE FTypeID=1
Group By FBankType,FFrameworkNumber,FAcntNumber with rollup
